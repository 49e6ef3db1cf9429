#pragma once
// The table classes of the catalog files, by table index.

#include <string>

class TBtrSession;

// Registers every table class with the session layer, so that GetTable can make it.
void RegisterBtrTableClasses();
// Creates the file of a table index with its class's specification (an existing file is kept
// unless `overwrite`); true when a file was made.
bool CreateBtrTableFile(TBtrSession* session, int index, bool overwrite);
