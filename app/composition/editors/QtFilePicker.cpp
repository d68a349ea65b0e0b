/*
 * Shows a file dialog without blocking and hands the chosen path, or nothing, to the caller's
 * answer function. Accepting a file also stores its folder, which is where the next dialog starts.
 */
#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>

#include "app/composition/editors/FilePicker.h"
#include "app/uikit/FileDialogLayout.h"

namespace sorven::editors {

std::filesystem::path QtFilePicker::startFolder() const {
    std::error_code error;
    // The error-code overload does not throw, so a remembered folder that has since been removed
    // simply falls through to the pictures folder, then to home.
    if (!lastFolder_->empty() && std::filesystem::is_directory(*lastFolder_, error)) return *lastFolder_;
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QDir(pictures).exists()) return pictures.toStdString();
    return QDir::homePath().toStdString();
}

void QtFilePicker::pickFile(QWidget* parent, const std::string& title, const std::vector<std::string>& nameFilters,
                            Answer answer) {
    auto* dialog = new QFileDialog(parent, QString::fromStdString(title));
    dialog->setObjectName("filePicker");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    QStringList filters;
    for (const auto& filter : nameFilters) filters << QString::fromStdString(filter);
    dialog->setNameFilters(filters);
    dialog->setDirectory(QString::fromStdString(startFolder().string()));
    layOutFileDialog(*dialog);
    // One answer, whichever way the dialog ends.
    auto shared = std::make_shared<Answer>(std::move(answer));
    // Captures the folder pointer rather than the picker, so the handler never reaches through
    // `this`.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, shared, last = lastFolder_](int result) {
        if (!*shared) return;
        // Moved out and cleared before the call, so a second `finished`, even one raised from
        // within the answer, finds nothing to run.
        auto reply = std::move(*shared);
        *shared = nullptr;
        const QStringList files = dialog->selectedFiles();
        if (result != QDialog::Accepted || files.isEmpty() || files.first().isEmpty()) {
            reply(std::nullopt);
            return;
        }
        const std::filesystem::path file(files.first().toStdString());
        *last = file.parent_path();
        reply(file);
    });
    // Returns at once; the answer comes later from the event loop.
    dialog->open();
}

}  // namespace sorven::editors
