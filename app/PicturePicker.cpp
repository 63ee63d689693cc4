#include "app/PicturePicker.h"

#include <QDialog>
#include <QFileDialog>
#include <QImageReader>

PicturePicker::PicturePicker(QWidget* parent) : QObject(parent), m_parent(parent) {}

PicturePicker::~PicturePicker() {
    delete m_dialog;
}

void PicturePicker::beginImagePicker(DidEnd didEnd, void* contextInfo) {
    if (m_dialog != nullptr) {
        m_dialog->raise();
        return; // one picker at a time
    }
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        patterns << "*." + QString::fromLatin1(format);
    }
    m_dialog = new QFileDialog(m_parent, tr("Choose a picture"));
    m_dialog->setFileMode(QFileDialog::ExistingFile);
    m_dialog->setNameFilter(tr("Pictures (%1)").arg(patterns.join(' ')));
    // Qt's own dialog behaves the same on every desktop, and under test.
    m_dialog->setOption(QFileDialog::DontUseNativeDialog);
    connect(m_dialog, &QDialog::finished, this, [this, didEnd, contextInfo](int result) {
        const QStringList files = m_dialog->selectedFiles();
        m_dialog->deleteLater();
        m_dialog = nullptr;
        const int returnCode = result == QDialog::Accepted ? kAccepted : 0;
        m_outputImage = QImage();
        if (returnCode == kAccepted && !files.isEmpty()) {
            QImage chosen(files.first());
            if (!chosen.isNull()) {
                m_outputImage = chosen.scaled(kMaxSize, kMaxSize, Qt::KeepAspectRatio,
                                              Qt::SmoothTransformation);
            }
        }
        didEnd(this, returnCode, contextInfo);
    });
    m_dialog->open();
}
