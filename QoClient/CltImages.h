#pragma once
// The main window's own pictures: the frames of the sync and word-index activity animations.

class QObject;
class TJubImageList;

// Arrows going round, one frame per quarter turn.
TJubImageList* CreateSyncImages(QObject* parent);
// A page with a lens moving across its lines.
TJubImageList* CreateWordIndexImages(QObject* parent);
