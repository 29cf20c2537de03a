#pragma once

#include <QImage>
#include <QString>
#include <QUrl>
#include <memory>

// What the views ask of the desktop: open a folder or file with its default
// application, show a file in the file manager, and put a text, an image or
// a file on the clipboard. The system's by default; tests install a recorder.
class Desktop {
public:
    virtual ~Desktop() = default;

    // Opens the folder or file with its default application.
    virtual void open(const QUrl &url) = 0;
    // Shows the file in the file manager with the file selected (the folder
    // opened where no file manager answers).
    virtual void reveal(const QUrl &file) = 0;
    // Clears the clipboard and puts the plain text on it.
    virtual void copyText(const QString &text) = 0;
    // Clears the clipboard and puts the image on it; false for a null image.
    virtual bool copyImage(const QImage &image) = 0;
    // Clears the clipboard and puts the file URL on it as its only item.
    virtual bool copyFile(const QUrl &file) = 0;

    static Desktop &shared();
    // Replaces the shared desktop (tests); null brings back the system's.
    static void install(std::shared_ptr<Desktop> desktop);
};
