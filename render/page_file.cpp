#include "page_file.h"

#include <cerrno>
#include <cstdio>

namespace render {

std::string PageFileName(const std::string& folder, std::uint64_t number) {
    char name[32];
    std::snprintf(name, sizeof name, "pml%05llu.html", static_cast<unsigned long long>(number));
    return folder + name;
}

bool CPageFile::CreateNew(std::uint64_t* pNextNumber) {
    const std::string folder = platform::GetTempPath();
    for (std::uint64_t n = pNextNumber ? *pNextNumber : 1;; ++n) {
        const std::string name = PageFileName(folder, n);
        if (platform::NameTaken(name))
            continue;
        if (CreateExclusive(name)) {
            m_nNumber = n;
            if (pNextNumber)
                *pNextNumber = n + 1;
            return true;
        }
        if (errno != EEXIST) { // taken meanwhile: try the next number
            m_strFailedFolder = folder;
            m_nFailedError = errno;
            return false;
        }
    }
}

} // namespace render
