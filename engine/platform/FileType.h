#pragma once

#include <string>
#include <utility>
#include <vector>

namespace corvid {

// One entry of a file dialog's type list.
class FileType {
public:
    FileType(std::wstring description, std::vector<std::wstring> extensions)
        : description_(std::move(description)), extensions_(std::move(extensions))
    {
    }

    const std::wstring& description() const { return description_; }
    // Without the leading dot.
    const std::vector<std::wstring>& extensions() const { return extensions_; }

private:
    std::wstring description_;
    std::vector<std::wstring> extensions_;
};

} // namespace corvid
