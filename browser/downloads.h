#pragma once
// What the views save: the page ("Save page" in the context menu), a link, an image or
// a media file ("Save link", "Save image"), or an address the engine cannot show. Each
// asks where with a file dialog and is written there; a cancelled dialog writes nothing.
// A page is saved as one file, either with everything it shows (MHTML, the engine's
// default) or as its HTML only, as the dialog's file type chooses.
class QWebEngineProfile;

namespace marovia {

// Handles every download that the pages of profile request from now on.
void saveDownloadsWhereAsked(QWebEngineProfile& profile);

}  // namespace marovia
