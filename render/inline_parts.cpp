/*
 * Finds the parts of a parsed mail that carry a Content-ID and serves their decoded bodies on
 * demand, keeping the results in memory. Taking a mail records just ranges, types and encodings,
 * together with a stamp of the file. A later read looks a part up by id, waits if another thread
 * is decoding it, and otherwise decodes the range after checking that the file still matches the
 * stamp. The state lives in a store held by shared pointer, so a new mail replaces the store while
 * reads under way finish on the old one.
 */
#include "inline_parts.h"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "part_export.h"

namespace render {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

InlinePart InlinePartOf(const mail::MimePart& part, std::string id, bool endsAtDelimiter) {
    InlinePart inlinePart;
    inlinePart.contentId = std::move(id);
    inlinePart.contentType = part.contentType.value;
    // A type without a subtype stays bare, such as "image", with no trailing slash.
    if (!part.contentType.subtype.empty())
        inlinePart.contentType += "/" + part.contentType.subtype;
    inlinePart.transferEncoding = part.contentTransferEncoding.value;
    inlinePart.bodyOffset = part.bodyOffset;
    inlinePart.bodyLength = part.bodyLength;
    inlinePart.endsAtDelimiter = endsAtDelimiter;
    return inlinePart;
}

namespace {

// Walks the tree depth first, so parts keep their order in the mail, which decides between
// duplicate ids later. A child of a multipart is marked as ending at a delimiter; a root that is
// itself a single part is not.
void CollectParts(const mail::MimePart& part, bool isChild, std::vector<InlinePart>& parts) {
    if (part.contentType.value == "multipart") {
        for (const mail::MimePart& child : part.children)
            CollectParts(child, true, parts);
        return;
    }
    std::string id = ContentIdKey(part.contentId);
    if (!id.empty())
        parts.push_back(InlinePartOf(part, std::move(id), isChild));
}

struct FileStamp {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t mtimeSec = 0, mtimeNsec = 0;
    bool operator==(const FileStamp&) const = default;
};

// Leaves the stamp untouched on failure, and takes anything but a regular file as failure.
bool Stamp(const std::string& path, FileStamp& stamp) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = static_cast<std::uint64_t>(st.st_size);
    stamp.mtimeSec = st.st_mtim.tv_sec;
    stamp.mtimeNsec = st.st_mtim.tv_nsec;
    return true;
}

} // namespace

// One mail's parts. The first reader of a part decodes it (one decoding at a
// time, so that what is kept never goes beyond the total); readers of a part
// being decoded wait for it.
struct InlineParts::Store {
    // An entry goes from Unread to Reading, then to Ready or Refused. Ready is final, while
    // Refused can return to Reading for a caller with a larger limit.
    enum class State { Unread, Reading, Ready, Refused };
    struct Entry {
        InlinePart part;
        State state = State::Unread;
        std::size_t limit = 0; // the limit it was decoded or refused with
        std::shared_ptr<const std::string> bytes;
    };

    mail::MailFile mail;
    FileStamp stamp;
    std::vector<Entry> entries;
    std::size_t totalLimit = kMaxInlineTotal;

    mutable std::mutex mutex; // guards the entries' state and bytes, and the counts
    mutable std::condition_variable decoded;
    mutable std::mutex decoding; // one decoding at a time
    std::size_t kept = 0;
    std::size_t decodeCount = 0;

    bool Read(const std::string& id, std::string& contentType,
              std::shared_ptr<const std::string>& bytes, std::size_t limit);
    bool Decode(const InlinePart& part, std::size_t limit, std::string& out);
};

std::string ContentIdKey(std::string_view fieldBody) {
    while (!fieldBody.empty() && IsBlank(fieldBody.front()))
        fieldBody.remove_prefix(1);
    while (!fieldBody.empty() && IsBlank(fieldBody.back()))
        fieldBody.remove_suffix(1);
    // Blanks go first so that the brackets are at the ends: " <a@b> " gives "a@b". The size test
    // also keeps front() and back() off an empty view. "<>" gives an empty key, which CollectParts
    // skips.
    if (fieldBody.size() >= 2 && fieldBody.front() == '<' && fieldBody.back() == '>')
        fieldBody = fieldBody.substr(1, fieldBody.size() - 2);
    return std::string(fieldBody);
}

std::uint64_t LeastDecodedSize(const InlinePart& part) {
    const std::uint64_t length = part.bodyLength;
    if (part.transferEncoding == "base64") {
        // Every line, the last one too, taken as ending in CR LF; a group
        // may end in padding.
        const std::uint64_t lines = (length + 77) / 78;
        // For 78 bytes there is 1 line, so 76 characters, 57 bytes at most and 55 with padding
        // taken off. The min calls keep very short lengths from wrapping below zero.
        const std::uint64_t characters = length - std::min(length, 2 * lines);
        return characters / 4 * 3 - std::min<std::uint64_t>(characters / 4 * 3, 2);
    }
    if (part.transferEncoding == "quoted-printable")
        return length / 3; // "=XX" for every byte
    // The line break before a delimiter is not the part's.
    return part.endsAtDelimiter ? length - std::min<std::uint64_t>(length, 2) : length;
}

InlineParts::InlineParts() : m_store(std::make_shared<Store>()) {}

void InlineParts::Clear() {
    m_store = std::make_shared<Store>();
}

void InlineParts::Take(const mail::MailFile& mail, const mail::MimePart& root,
                       std::size_t totalLimit) {
    std::vector<InlinePart> parts;
    CollectParts(root, false, parts);
    Take(mail, std::move(parts), totalLimit);
}

void InlineParts::Take(const mail::MailFile& mail, std::vector<InlinePart> parts,
                       std::size_t totalLimit) {
    auto store = std::make_shared<Store>();
    store->totalLimit = totalLimit;
    // If the file cannot be stamped, the store stays without entries and every Read on it returns
    // false.
    if (Stamp(mail.Path(), store->stamp)) {
        // The {} yields the enumerator with value zero, so Unread has to stay first in State.
        for (InlinePart& part : parts)
            store->entries.push_back(Store::Entry{std::move(part), {}, 0, nullptr});
        if (!store->entries.empty())
            store->mail = mail;
    }
    // Published once filled; the entries vector is not resized afterwards, which lets Read search
    // it and hold a reference without the mutex.
    m_store = std::move(store);
}

std::size_t InlineParts::Count() const {
    return m_store->entries.size();
}

std::size_t InlineParts::DecodeCount() const {
    std::lock_guard lock(m_store->mutex);
    return m_store->decodeCount;
}

std::size_t InlineParts::KeptBytes() const {
    std::lock_guard lock(m_store->mutex);
    return m_store->kept;
}

bool InlineParts::Read(const std::string& id, std::string& contentType,
                       std::shared_ptr<const std::string>& bytes, std::size_t limit) const {
    // The store stays alive while it is read, whatever the owner takes next.
    const std::shared_ptr<Store> store = m_store;
    return store->Read(id, contentType, bytes, limit);
}

bool InlineParts::Read(const std::string& id, std::string& contentType, std::string& bytes,
                       std::size_t limit) const {
    std::shared_ptr<const std::string> shared;
    if (!Read(id, contentType, shared, limit))
        return false;
    bytes = *shared;
    return true;
}

bool InlineParts::Store::Read(const std::string& id, std::string& contentType,
                              std::shared_ptr<const std::string>& bytes, std::size_t limit) {
    // The first part with the id; its entry never moves.
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const Entry& e) { return e.part.contentId == id; });
    if (id.empty() || found == entries.end())
        return false;
    Entry& entry = *found;
    {
        std::unique_lock lock(mutex);
        // The condition variable is shared by all entries, so a reader woken for another part
        // finds its own still Reading and sleeps on.
        decoded.wait(lock, [&] { return entry.state != State::Reading; });
        if (entry.state == State::Ready && entry.bytes->size() <= limit) {
            contentType = entry.part.contentType;
            bytes = entry.bytes;
            return true;
        }
        // Refused, or kept and too large for this caller. A part refused
        // under a smaller limit is tried again under a larger one.
        if (entry.state == State::Ready || (entry.state == State::Refused && limit <= entry.limit))
            return false;
        // Set under the same lock as the tests above, so a single thread goes on to decode this
        // entry and later readers wait.
        entry.state = State::Reading;
    }
    std::string out;
    bool ok = false;
    {
        // Taken before the mutex, which is not held across the decoding: Decode locks it itself,
        // and parts already Ready stay readable meanwhile.
        std::lock_guard one(decoding);
        std::size_t room = 0;
        {
            std::lock_guard lock(mutex);
            // With a total of 100 and 70 kept, 30 remain; the min stops the subtraction at zero.
            room = totalLimit - std::min(kept, totalLimit);
        }
        const std::size_t partLimit = std::min(limit, room);
        // The estimate from the range comes first, so an oversized part is refused without
        // touching the file.
        ok = LeastDecodedSize(entry.part) <= partLimit && Decode(entry.part, partLimit, out);
    }
    std::lock_guard lock(mutex);
    // Stores the caller's limit, not the one cut down to the room left, so a part refused for lack
    // of room is not retried under the same limit.
    entry.limit = limit;
    if (ok) {
        // Counted before the move below, after which the size of out is no longer dependable.
        kept += out.size();
        entry.bytes = std::make_shared<const std::string>(std::move(out));
        entry.state = State::Ready;
        contentType = entry.part.contentType;
        bytes = entry.bytes;
    } else {
        entry.state = State::Refused;
    }
    // Needed after a refusal too, or the waiting readers would never wake.
    decoded.notify_all();
    return ok;
}

bool InlineParts::Store::Decode(const InlinePart& part, std::size_t limit, std::string& out) {
    // Only the file that was parsed, as it was.
    FileStamp now;
    // A changed size, time or inode makes the recorded offsets meaningless, so nothing is decoded
    // then.
    if (!Stamp(mail.Path(), now) || !(now == stamp))
        return false;
    {
        std::lock_guard lock(mutex);
        ++decodeCount;
    }
    mail::MimePart range;
    range.bodyOffset = part.bodyOffset;
    range.bodyLength = part.bodyLength;
    range.contentTransferEncoding.value = part.transferEncoding;
    const PartExport result =
        ExportPart(mail, range, part.endsAtDelimiter, [&](std::string_view piece) {
            // Comparing with the remainder avoids overflow and holds because out never exceeds
            // limit. With limit 10 and 8 bytes held, a piece of 3 is turned down.
            if (piece.size() > limit - out.size())
                return false;
            out.append(piece);
            return true;
        });
    // On false, out may hold part of the body; Read drops it.
    return result.complete;
}

} // namespace render
