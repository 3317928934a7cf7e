/*
 * Converts between targets and URIs, sorts URIs by scheme and cleans or decodes mailto: and cid:
 * ones. TargetToUri and UriToTarget are the two directions; the scheme tests go through HasScheme,
 * which ignores ASCII case. Nothing is kept between calls. A target that cannot be converted gives
 * an empty string, whereas UriToTarget hands back the URI it was given.
 */
#include "navigation_target.h"

#include <glib.h>

#include <algorithm>
#include <memory>
#include <string_view>

namespace platform {

namespace {

struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

// scheme includes its ':'.
bool HasScheme(const std::string& uri, std::string_view scheme) {
    return uri.size() >= scheme.size() &&
           g_ascii_strncasecmp(uri.c_str(), scheme.data(), scheme.size()) == 0;
}

} // namespace

bool IsUrlTarget(const std::string& target) {
    std::size_t colon = target.find(':');
    // A colon at index 0 or 1 makes a path, so "c:notes" is a file name while "cid:x", with its
    // colon at 3, is a URL.
    if (colon == std::string::npos || colon < 2)
        return false;
    if (!g_ascii_isalpha(target[0]))
        return false;
    // A character that no scheme may hold makes the text a path: "dir/a:b" fails at the '/'.
    for (std::size_t i = 1; i < colon; ++i) {
        char c = target[i];
        if (!g_ascii_isalnum(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

std::string TargetToUri(const std::string& target) {
    // The GLib calls below take C strings and would convert only the part before an embedded NUL.
    if (target.empty() || target.find('\0') != std::string::npos)
        return {};
    if (IsUrlTarget(target))
        return target;
    GCharPtr absolute(g_canonicalize_filename(target.c_str(), nullptr));
    GCharPtr uri(g_filename_to_uri(absolute.get(), nullptr, nullptr));
    return uri ? std::string(uri.get()) : std::string();
}

std::string UriToTarget(const std::string& uri) {
    if (!HasScheme(uri, "file:"))
        return uri;
    // Query and fragment are no part of a path.
    std::string plain = uri.substr(0, uri.find_first_of("?#"));
    GCharPtr host;
    char* rawHost = nullptr;
    GCharPtr path(g_filename_from_uri(plain.c_str(), &rawHost, nullptr));
    host.reset(rawHost);
    // A file: URI with another host names a file on another machine, so it has no local path and
    // stays a URI.
    if (!path || (host && g_ascii_strcasecmp(host.get(), "localhost") != 0))
        return uri;
    return path.get();
}

bool IsLocalUri(const std::string& uri) {
    return HasScheme(uri, "file:") || HasScheme(uri, "data:") || HasScheme(uri, "about:");
}

bool IsFileUri(const std::string& uri) {
    return HasScheme(uri, "file:");
}

bool IsExternalUri(const std::string& uri) {
    return HasScheme(uri, "http:") || HasScheme(uri, "https:") || HasScheme(uri, "mailto:");
}

std::string SafeMailtoUri(const std::string& uri) {
    if (!HasScheme(uri, "mailto:"))
        return uri;
    // The fragment goes first, so a '?' inside it cannot start a query.
    const std::string plain = uri.substr(0, uri.find('#'));
    const std::size_t question = plain.find('?');
    std::string safe = plain.substr(0, question);
    if (question == std::string::npos)
        return safe;
    static constexpr std::string_view kKept[] = {"to", "cc", "bcc", "subject", "body"};
    char separator = '?';
    std::string_view query = std::string_view(plain).substr(question + 1);
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view field = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const std::string name(field.substr(0, field.find('=')));
        // The name is compared decoded, so "%61ttach" is judged as "attach". A name that cannot be
        // decoded drops its field.
        GCharPtr decoded(g_uri_unescape_string(name.c_str(), nullptr));
        if (!decoded)
            continue;
        const bool kept = std::any_of(std::begin(kKept), std::end(kKept), [&](std::string_view k) {
            return g_ascii_strcasecmp(decoded.get(), std::string(k).c_str()) == 0;
        });
        if (!kept)
            continue;
        // The field is copied as written, escapes included. The separator changes only once a
        // field is kept: "mailto:a?attach=x&cc=b&subject=c" gives "mailto:a?cc=b&subject=c".
        safe += separator;
        safe += field;
        separator = '&';
    }
    return safe;
}

bool IsContentIdUri(const std::string& uri) {
    return HasScheme(uri, "cid:");
}

std::string ContentIdFromUri(const std::string& uri) {
    if (!IsContentIdUri(uri))
        return {};
    std::string escaped = uri.substr(4);
    // Without a '#', find gives npos, which min turns into the size, so nothing is erased.
    escaped.erase(std::min(escaped.find('#'), escaped.size()));
    GCharPtr raw(g_uri_unescape_string(escaped.c_str(), nullptr));
    if (!raw)
        return {};
    std::string_view id(raw.get());
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!id.empty() && blank(id.front()))
        id.remove_prefix(1);
    while (!id.empty() && blank(id.back()))
        id.remove_suffix(1);
    // Brackets go only as a pair and after the blanks around them: "cid:%3Ca@b%3E" gives "a@b",
    // while a lone "<" stays.
    if (id.size() >= 2 && id.front() == '<' && id.back() == '>')
        id = id.substr(1, id.size() - 2);
    return std::string(id);
}

} // namespace platform
