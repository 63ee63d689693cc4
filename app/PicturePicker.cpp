/*
 * Lets the user pick one picture file and decodes pictures down to thumbnail size.
 * beginImagePicker returns at once; when the dialog finishes, its handler reads the chosen file
 * through readFitted, stores the result and calls didEnd. The byte-array overload wraps its data
 * in a buffer and takes the same decoding path.
 */
#include "app/PicturePicker.h"

#include <QBuffer>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QImageReader>

PicturePicker::PicturePicker(QWidget* parent) : QObject(parent), m_parent(parent) {}

QImage PicturePicker::readFitted(QIODevice* device) {
    QImageReader reader(device);
    const QSize size = reader.size();
    // Kept at full size, a 5700 x 5700 picture is a 130 MB TIFF in every
    // project file and library entry that carries it.
    if (size.isValid() && (size.width() > kMaxSize || size.height() > kMaxSize)) {
        // The aspect ratio is kept: 5700 x 2850 is decoded as 70 x 35.
        reader.setScaledSize(size.scaled(kMaxSize, kMaxSize, Qt::KeepAspectRatio));
    }
    QImage image = reader.read();
    // Some formats cannot tell their size before decoding, so no scaled size was set above; such a
    // picture comes out whole and is shrunk here.
    if (!image.isNull() && (image.width() > kMaxSize || image.height() > kMaxSize)) {
        image = image.scaled(kMaxSize, kMaxSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

QImage PicturePicker::readFitted(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return QImage();
    }
    return readFitted(&buffer);
}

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
        // The dialog's own signal is still running, so it is deleted later; clearing the pointer
        // now lets didEnd open a new picker.
        m_dialog = nullptr;
        const int returnCode = result == QDialog::Accepted ? kAccepted : 0;
        m_outputImage = QImage();
        if (returnCode == kAccepted && !files.isEmpty()) {
            QFile file(files.first());
            const QImage chosen = file.open(QIODevice::ReadOnly) ? readFitted(&file) : QImage();
            if (!chosen.isNull()) {
                // readFitted leaves a small picture as it is, but a chosen one is also enlarged:
                // 35 x 20 becomes 70 x 40.
                m_outputImage = chosen.scaled(kMaxSize, kMaxSize, Qt::KeepAspectRatio,
                                              Qt::SmoothTransformation);
            }
        }
        didEnd(this, returnCode, contextInfo);
    });
    m_dialog->open();
}
