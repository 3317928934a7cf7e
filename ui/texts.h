// The texts that the window's code shows; the menus, the toolbar's tooltips
// and the About box keep theirs in the .ui files of res/ui.
#pragma once

namespace texts {

inline constexpr char kWindowTitle[] = "Pemblor";

// File > Open.
inline constexpr char kMailFilter[] = "メールファイル";
inline constexpr char kAllFilter[] = "すべてのファイル";

// The find bar.
inline constexpr char kNotFound[] = "見つかりません";

// The headers pane: the fields' labels and the attachments' context menu.
inline constexpr char kFromLabel[] = "差出人";
inline constexpr char kToLabel[] = "宛先";
inline constexpr char kCcLabel[] = "Cc";
inline constexpr char kDateLabel[] = "日付";
inline constexpr char kSubjectLabel[] = "件名";
inline constexpr char kOpenAttachment[] = "開く(_O)";
inline constexpr char kSaveAttachmentAs[] = "名前を付けて保存(_A)...";

} // namespace texts
