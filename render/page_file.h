// Page files: HTML text files named pml%05d.html in the temporary directory.
#pragma once

#include <cstdint>
#include <string>

#include "text_file.h"

namespace render {

class CPageFile : public platform::TextFile {
public:
    ~CPageFile() override = default;

    // Creates the page file with the lowest free number from `*pNextNumber`
    // (from 1 when null) and leaves it open for writing. A name that is taken
    // in any way is passed over. On success `*pNextNumber` is the number after
    // the one used. On failure GetFolder() names the folder and errno tells
    // why.
    bool CreateNew(std::uint64_t* pNextNumber = nullptr);
    // The same in `folder` (with its trailing '/'), as GetTempPath gave it.
    bool CreateNewIn(const std::string& folder, std::uint64_t* pNextNumber);

    // Number of the page file created last.
    std::uint64_t GetNumber() const { return m_nNumber; }
    // Folder of the last CreateNew, with its trailing '/'.
    const std::string& GetFolder() const { return m_strFolder; }

private:
    std::uint64_t m_nNumber = 0;
    std::string m_strFolder;
};

// "%spml%05d.html" for a folder that ends with its separator.
std::string PageFileName(const std::string& folder, std::uint64_t number);

} // namespace render
