// Asks the user for one file to open, without blocking the window: the
// answer arrives later on the GUI thread, nothing when the user cancelled.
// QtFilePicker is the desktop's file dialog; tests may answer themselves.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace sorven::editors {

class FilePicker {
public:
    using Answer = std::function<void(const std::optional<std::filesystem::path>&)>;
    virtual ~FilePicker() = default;
    virtual void pickFile(QWidget* parent, const std::string& title, const std::vector<std::string>& nameFilters,
                          Answer answer) = 0;
};

// Opens in the folder of the last file picked through it, else in the
// user's pictures folder (else the home folder), never in the process's
// working folder.
class QtFilePicker final : public FilePicker {
public:
    void pickFile(QWidget* parent, const std::string& title, const std::vector<std::string>& nameFilters,
                  Answer answer) override;

    // Where the next dialog opens.
    std::filesystem::path startFolder() const;

private:
    std::shared_ptr<std::filesystem::path> lastFolder_ = std::make_shared<std::filesystem::path>();
};

}  // namespace sorven::editors
