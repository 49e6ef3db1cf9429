#pragma once
// The main window's own pictures: the frames of the sync and word-index activity animations, the
// folder pictures of the trees and the column pictures of the summary lists.

class QObject;
class TJubImageList;

// Arrows going round, one frame per quarter turn.
TJubImageList* CreateSyncImages(QObject* parent);
// A page with a lens moving across its lines.
TJubImageList* CreateWordIndexImages(QObject* parent);
// By the image numbers the folder kinds choose: 4 and 5 a closed and an open folder, 8 and 9
// correspondents, 10 to do, 11 searches, 12 and 13 bulk mail, 15 dates, 16 an embedded message.
TJubImageList* CreateFolderImages(QObject* parent);
// By the codes of the summary's icon columns: 1 Keep, 3 to 9 message states, 10 to 14 reports,
// 16 attachments, 18 to 21 to do, 23 and 24 the tags; 0, 2, 15 and 22 the columns' headers.
TJubImageList* CreateSummaryImages(QObject* parent);
