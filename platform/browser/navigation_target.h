// Conversions between the targets the viewer names (local paths or URLs) and
// the URIs the web view loads.
#pragma once

#include <string>

namespace platform {

// True when the text names a URL: it starts with a scheme of at least two
// characters followed by ':'. Anything else is a local path.
bool IsUrlTarget(const std::string& target);

// The URI to load for a target: a URL is returned as it is; a path is made
// absolute against the current directory, cleaned of "." and ".." parts and
// turned into an escaped file: URI. Empty when the target cannot be converted.
std::string TargetToUri(const std::string& target);

// The text a URI stands for: the local path of a file: URI on this machine
// (without query or fragment), any other URI unchanged.
std::string UriToTarget(const std::string& uri);

// True for the schemes whose pages and resources may load: file:, data: and
// about:. Everything else would reach the network.
bool IsLocalUri(const std::string& uri);

// True for the file: scheme.
bool IsFileUri(const std::string& uri);

// True for the schemes whose links the desktop opens: http:, https: and mailto:.
bool IsExternalUri(const std::string& uri);

// A mailto: URI as it may go to the desktop's mail program: only its
// to, cc, bcc, subject and body fields are kept (names compared without case),
// anything else (attach=, attachment= naming local files, ...) is dropped, and
// so is a fragment. Any other URI is returned as it is.
std::string SafeMailtoUri(const std::string& uri);

// True for cid:, the scheme of the parts of the shown mail.
bool IsContentIdUri(const std::string& uri);

// The Content-ID that a cid: URI names: the text after the scheme without its
// fragment, percent-escapes undone, angle brackets and surrounding blanks
// dropped. Empty for any other URI and for one that cannot be decoded.
std::string ContentIdFromUri(const std::string& uri);

} // namespace platform
