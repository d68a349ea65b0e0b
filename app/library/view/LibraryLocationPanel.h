// The folder chooser that moves the media library: folders only, one at a
// time, starting in the current library, with the confirm button "Select".
// Choosing a folder stores it as the library location and reloads the
// library there; the files of the old folder stay where they are, and when
// it held any, a dialog says where to find them.
//
// GUI thread only. A new panel for every use; it deletes itself when done.
#pragma once

#include <QFileDialog>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/model/shared/DialogHost.h"

namespace sorven {
class MediaLibrary;
}

namespace sorven::library {

class LibraryLocationPanel : public QFileDialog {
    Q_OBJECT
public:
    static constexpr const char* message = "Choose a new folder for your Sorven video library.";

    struct Environment {
        std::function<std::filesystem::path()> rootURL;
        std::function<bool()> libraryHasFiles;
        std::function<std::string()> storedLocation;
        std::function<void(const std::string&)> storeLocation;
        std::function<void()> reloadLocation;
        DialogHost* dialogs = nullptr;
    };

    explicit LibraryLocationPanel(Environment environment, QWidget* parent = nullptr);
    virtual void setupView();

    // Applies the panel's answer (a QDialog result code).
    void handleResponse(int result);

    // Makes a panel and shows it as a window of its own.
    static LibraryLocationPanel* begin(Environment environment);
    // The application's library (which outlives the panel), settings and
    // dialogs.
    static Environment standardEnvironment(std::shared_ptr<MediaLibrary> library);

private:
    Environment environment_;
};

}  // namespace sorven::library
