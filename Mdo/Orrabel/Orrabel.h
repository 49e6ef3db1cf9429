#pragma once
// The exports of the bridge library, family by family.

#include "OrrabelAddrBook.h"
#include "OrrabelAdvise.h"
#include "OrrabelError.h"
#include "OrrabelFolder.h"
#include "OrrabelFolderCont.h"
#include "OrrabelMsg.h"
#include "OrrabelMsgBody.h"
#include "OrrabelMsgOps.h"
#include "OrrabelMsgStore.h"
#include "OrrabelRelease.h"
#include "OrrabelSession.h"
