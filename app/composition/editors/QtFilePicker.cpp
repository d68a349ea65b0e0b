#include <QFileDialog>
#include <QPointer>

#include "app/composition/editors/FilePicker.h"

namespace sorven::editors {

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
    // One answer, whichever way the dialog ends.
    auto shared = std::make_shared<Answer>(std::move(answer));
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, shared](int result) {
        if (!*shared) return;
        auto reply = std::move(*shared);
        *shared = nullptr;
        const QStringList files = dialog->selectedFiles();
        if (result != QDialog::Accepted || files.isEmpty() || files.first().isEmpty()) {
            reply(std::nullopt);
            return;
        }
        reply(std::filesystem::path(files.first().toStdString()));
    });
    dialog->open();
}

}  // namespace sorven::editors
