/*
 * A clickable picture label: a press of whichever mouse button emits action with the label itself.
 */
#include "app/CustomImageView.h"

#include <QMouseEvent>
#include <QPixmap>

CustomImageView::CustomImageView(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignCenter);
    setCursor(Qt::PointingHandCursor);
}

void CustomImageView::setImage(const QImage& image) {
    m_image = image;
    // A null image becomes an empty pixmap, which clears the label.
    setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
}

void CustomImageView::mousePressEvent(QMouseEvent* event) {
    // The label's own mouse handling is not run.
    event->accept();
    emit action(this);
}
