// The window's own pages, beside those of the page builder: the tab of the
// attached images that no page of the mail shows, and the page that says a
// mail is encrypted. Written as page files in the temporary directory; the
// images are served to the view by cid: URLs of their own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "inline_parts.h"
#include "message_pane.h"
#include "web_view.h"

// An image file format by its first bytes: "image/png", "image/jpeg",
// "image/gif", "image/webp", "image/bmp"; "" for anything else (SVG and
// every other text among them).
std::string SniffImageType(std::string_view head);

struct AttachedImage {
    const mail::MimePart* pPart = nullptr;
    bool bEndsAtDelimiter = true;
    std::string name;
    std::string type; // as its bytes show it
    std::string id;   // the cid: the images page names it by
};

// The attachments of the mail that are images by their bytes and that no
// HTML page among htmlPages names by a cid: URL of their Content-ID.
std::vector<AttachedImage> FindAttachedImages(const MailAttachments& attachments,
                                              const std::vector<std::string>& htmlPages);

// Serves the images' parts of the mail by the images' ids: `parts` takes them.
void TakeImages(const mail::MailFile& mail, const std::vector<AttachedImage>& images,
                render::InlineParts& parts);

// The page of the images, one after another, each scaled to the width with
// its name under it (UTF-8).
std::string ImagesPageHtml(const std::vector<AttachedImage>& images, const std::string& title);
// The picture shown in place of an image that is not handed to the engine:
// its name, size and why (an SVG document, UTF-8).
std::string ImagePlaceholderSvg(const platform::ImagePlaceholderFacts& facts);

// The name an image part of the mail goes by: the images tab's name for its
// own ids, else the name of the attachment that carries the Content-ID id,
// else the id.
std::string ImagePartName(const std::string& id, const std::vector<AttachedImage>& images,
                          const std::vector<CMessagePane::Attachment>& rows);

// A page that says one thing (UTF-8).
std::string NoticePageHtml(const std::string& text);

// Writes html as a new page file; its path, or "" when it could not be
// written.
std::string WriteWindowPage(const std::string& html);
