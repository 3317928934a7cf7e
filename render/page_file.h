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
    // the one used. On failure GetFailedFolder() names the folder and errno
    // (also kept in GetFailedError()) tells why.
    bool CreateNew(std::uint64_t* pNextNumber = nullptr);

    // The folder and errno of the last CreateNew that failed; empty and 0 when
    // none did.
    const std::string& GetFailedFolder() const { return m_strFailedFolder; }
    int GetFailedError() const { return m_nFailedError; }

    // Number of the page file created last.
    std::uint64_t GetNumber() const { return m_nNumber; }

private:
    std::uint64_t m_nNumber = 0;
    std::string m_strFailedFolder;
    int m_nFailedError = 0;
};

// "%spml%05d.html" for a folder that ends with its separator.
std::string PageFileName(const std::string& folder, std::uint64_t number);

} // namespace render
