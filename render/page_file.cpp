#include "page_file.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace render {

namespace {

// The numbers of the page file names that stand in `folder` (as PageFileName
// writes them), in increasing order.
std::vector<std::uint64_t> TakenNumbers(const std::string& folder) {
    std::vector<std::uint64_t> numbers;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir)
        return numbers;
    while (const dirent* entry = ::readdir(dir.get())) {
        const char* name = entry->d_name;
        if (std::strncmp(name, "pml", 3) != 0)
            continue;
        unsigned long long n = 0;
        int end = 0;
        if (std::sscanf(name, "pml%llu.html%n", &n, &end) == 1 && name[end] == '\0' &&
            PageFileName({}, n) == name)
            numbers.push_back(n);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

} // namespace

std::string PageFileName(const std::string& folder, std::uint64_t number) {
    char name[32];
    std::snprintf(name, sizeof name, "pml%05llu.html", static_cast<unsigned long long>(number));
    return folder + name;
}

bool CPageFile::CreateNew(std::uint64_t* pNextNumber) {
    return CreateNewIn(platform::GetTempPath(), pNextNumber);
}

bool CPageFile::CreateNewIn(const std::string& folder, std::uint64_t* pNextNumber) {
    m_strFolder = folder;
    // The exclusive creation tells a taken name (EEXIST: a file, a folder, a
    // link of that name). Once a name is taken, the folder is read once, so
    // that a run of pages left by earlier loads is passed over without a
    // system call per name.
    std::vector<std::uint64_t> taken;
    bool bListed = false;
    for (std::uint64_t n = pNextNumber ? *pNextNumber : 1;; ++n) {
        if (bListed && std::binary_search(taken.begin(), taken.end(), n))
            continue;
        if (CreateExclusive(PageFileName(m_strFolder, n))) {
            m_nNumber = n;
            if (pNextNumber)
                *pNextNumber = n + 1;
            return true;
        }
        if (errno != EEXIST)
            return false;
        if (!bListed) {
            taken = TakenNumbers(m_strFolder);
            bListed = true;
        }
    }
}

} // namespace render
