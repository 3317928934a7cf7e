// Feeds each input, as a page, to the cutter of large HTML pages: every cut
// lies inside the page, in order, the pieces are as large as asked, each has
// its rows, and no cut falls inside a tag.
#include "html_pieces.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    // The first byte picks the piece size.
    const std::size_t pieceSize = 1 + data[0] % 64;
    const std::string_view page(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto pieces = platform::CutHtmlIntoPieces(page, pieceSize);
    if (!pieces)
        return 0;
    const auto& cuts = pieces->cuts;
    if (cuts.size() < 3 || pieces->rows.size() + 1 != cuts.size())
        std::abort();
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        if (cuts[i] > page.size() || (i > 0 && cuts[i] < cuts[i - 1] + pieceSize))
            std::abort();
        // At a tag's end or start, never inside one.
        if (cuts[i] > 0 && cuts[i] < page.size() && page[cuts[i] - 1] != '>' &&
            page[cuts[i]] != '<')
            std::abort();
    }
    return 0;
}
