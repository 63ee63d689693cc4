#pragma once

// The picture that the next Share stores. A click only sends its action to
// its target (the picture picker opens); it does nothing else.

#include <QImage>
#include <QLabel>

class CustomImageView : public QLabel {
    Q_OBJECT

public:
    explicit CustomImageView(QWidget* parent = nullptr);

    // The picture shown, or a null image when there is none.
    const QImage& image() const { return m_image; }
    void setImage(const QImage& image);

signals:
    void action(CustomImageView* sender);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QImage m_image;
};
