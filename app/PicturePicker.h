#pragma once

// Chooses a project's picture from an image file. It opens without blocking
// and, when it closes, calls back with itself and its return code: 1 when the
// performer chose a picture, anything else when they cancelled. The chosen
// picture is scaled to fit the library's 70 x 70 cells. A picture that
// comes in a file (a project file, a library entry) is read through the
// same decoder, so no picture larger than a cell is ever kept.

#include <QFileDialog>
#include <QImage>
#include <QObject>
#include <QPointer>

#include <functional>

class QByteArray;
class QIODevice;
class QWidget;

class PicturePicker : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxSize = 70;
    static constexpr int kAccepted = 1;
    using DidEnd = std::function<void(PicturePicker* picker, int returnCode, void* contextInfo)>;

    explicit PicturePicker(QWidget* parent);
    ~PicturePicker() override;

    // The picture `device` holds, scaled down as it is decoded to fit
    // kMaxSize x kMaxSize (a smaller one keeps its size); null when it does
    // not decode within QImageReader's allocation limit.
    static QImage readFitted(QIODevice* device);
    static QImage readFitted(const QByteArray& bytes);

    void beginImagePicker(DidEnd didEnd, void* contextInfo);
    // The picture chosen; null when none was, or the file was not a picture.
    const QImage& outputImage() const { return m_outputImage; }
    // The open dialog, while it is open (for tests that drive it).
    QFileDialog* dialog() const { return m_dialog; }

private:
    QWidget* m_parent;
    QPointer<QFileDialog> m_dialog;
    QImage m_outputImage;
};
