/*
 * Lets the user pick a folder and moves the library there. begin shows the panel without blocking,
 * and the dialog's finished signal hands the result to handleResponse, which announces the change,
 * stores the new path and reloads, in that order. Settings, library and dialogs are reached
 * through Environment alone, where each entry may be missing and its step is then skipped;
 * standardEnvironment fills it for the application.
 */
#include "app/library/view/LibraryLocationPanel.h"

#include <QPointer>

#include "app/library/view/LibraryDialogs.h"
#include "app/uikit/FileDialogLayout.h"
#include "app/uikit/MakeView.h"
#include "app/uikit/style/QtStyle.h"
#include "kit/scenes/library/MediaLibrary.h"
#include "kit/settings/PersistentSettings.h"

namespace sorven::library {

LibraryLocationPanel::LibraryLocationPanel(Environment environment, QWidget* parent)
    : QFileDialog(parent), environment_(std::move(environment)) {}

void LibraryLocationPanel::setupView() {
    setObjectName("libraryLocationPanel");
    // The toolkit's own dialog: the same on every desktop, and drivable in tests.
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::ShowDirsOnly);
    setFileMode(QFileDialog::Directory);
    setAcceptMode(QFileDialog::AcceptOpen);
    setLabelText(QFileDialog::Accept, "Select");
    setWindowTitle(message);
    setSizeGripEnabled(true);
    setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    if (environment_.rootURL) setDirectory(QString::fromStdString(environment_.rootURL().string()));
    layOutFileDialog(*this);
    resize(style::toQSize(style::libraryWindow.locationPanelSize));
}

// A cancelled panel, an empty selection or an empty path changes nothing.
void LibraryLocationPanel::handleResponse(int result) {
    if (result != QDialog::Accepted || selectedFiles().isEmpty()) return;
    const std::string chosen = selectedFiles().front().toStdString();
    if (chosen.empty()) return;
    // These questions have to come before storeLocation and reloadLocation: afterwards they would
    // be answered for the new folder, and the message would no longer name the old one.
    if (environment_.libraryHasFiles && environment_.libraryHasFiles() && environment_.dialogs) {
        const std::string old = environment_.storedLocation ? environment_.storedLocation() : std::string();
        DialogOptions options;
        options.title = "Library location updated";
        options.message =
            "The library location was changed to " + chosen + ". You can find your previous recordings in " + old + ".";
        options.buttons = {DialogButton::ok()};
        environment_.dialogs->show(std::move(options));
    }
    if (environment_.storeLocation) environment_.storeLocation(chosen);
    if (environment_.reloadLocation) environment_.reloadLocation();
}

LibraryLocationPanel* LibraryLocationPanel::begin(Environment environment) {
    auto* panel = make<LibraryLocationPanel>(std::move(environment));
    // The panel has no parent, so this attribute is what frees it. Callers must not keep the
    // returned pointer beyond the panel's closing.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<LibraryLocationPanel> weak(panel);
    connect(panel, &QDialog::finished, panel, [weak](int result) {
        if (weak) weak->handleResponse(result);
    });
    panel->show();
    return panel;
}

LibraryLocationPanel::Environment LibraryLocationPanel::standardEnvironment(std::shared_ptr<MediaLibrary> library) {
    // Static because the environment holds a bare pointer to it, which must stay valid after this
    // function returns.
    static LibraryDialogs dialogs;
    Environment e;
    // Each function that needs the library holds a share of it, so it lives at least as long as
    // the environment. They use it unchecked, so it must not be null.
    e.rootURL = [library] { return library->rootURL(); };
    e.libraryHasFiles = [library] {
        const auto folder = library->folder();
        return folder && !folder->files().empty();
    };
    // With no location stored yet, the library's current root stands in, so the message can still
    // name the old folder.
    e.storedLocation = [library] {
        return PersistentSettings::libraryLocation().wrappedValue().value_or(library->rootURL().string());
    };
    e.storeLocation = [](const std::string& path) { PersistentSettings::libraryLocation().setWrappedValue(path); };
    e.reloadLocation = [library] { library->reloadLocation(); };
    e.dialogs = &dialogs;
    return e;
}

}  // namespace sorven::library
