/*
 * Fixed English wording, held as inline constants so that several source files can include it and
 * share one definition of each. Some texts are complete sentences, while others are fragments
 * shaped to fit a value placed beside them. Blanks, quotes, line breaks, ampersands and bars
 * inside the literals therefore matter as much as the words.
 */
#pragma once
// The texts of the message views and the attachment dialogs.

namespace MdoViewsResourceString {

// The labels end in a colon and a blank, so a value can follow directly: SToLabel and "Ann" give
// "To: Ann".
inline constexpr const char* SFromLabel = "From: ";
inline constexpr const char* SSentByLabel = "Sent by: ";
inline constexpr const char* SToLabel = "To: ";
inline constexpr const char* SCcLabel = "Cc: ";
inline constexpr const char* SSubjectLabel = "Subject: ";
inline constexpr const char* SFolderLabel = "Folder: ";

// The leading CR LF starts the text on a new line below whatever precedes it.
inline constexpr const char* SNdrText = "\r\nYour message did not reach some or all of the intended recipients.";
inline constexpr const char* SReportText =
    "\r\nMessage content is not viewable in the preview pane. Press Ctrl-O to view in message editor.";
// The closing blank leaves room for another sentence to follow.
inline constexpr const char* SNotAvailable =
    "*** The message content of the highlighted message is not currently available. ";
// Adjacent literals are joined with nothing between them, so the blank after "stay" keeps it apart
// from "synchronized".
inline constexpr const char* SNotInSync =
    "This usually occurs when Tavrin Organizer is not in sync with Outlook. For information on how to stay "
    "synchronized with Outlook see Help topic \"Synchronizing with Outlook\".";
inline constexpr const char* SWaitingToBeSent =
    "This message is waiting to be sent. Messages waiting to be sent are not viewable in the message preview "
    "pane. To view the message content, you may open the message (Ctrl+O).";
// TMdoTextMessageView::Show appends ": " and the loader's error, hence no closing full stop.
inline constexpr const char* SCannotLoadRichEdit = "Cannot load data into RichEdit";
inline constexpr const char* SCannotReadBody = "Cannot read the message body";

inline constexpr const char* SAttachCaption = "Open Attachment Warning";
inline constexpr const char* SAboutToOpen = "About to open:";
inline constexpr const char* SVirusWarning =
    "Some files contain viruses that may harm your computer. Only open files you are sure come from a "
    "trustworthy source.";
inline constexpr const char* SUncertain =
    "If you are uncertain, save it to disk and perform a virus check before using it. For enhanced safety, files "
    "with certain extensions can only be saved to disk.";
inline constexpr const char* SWhatToDo = "What would you like to do with this file?";
// In Qt labels an ampersand makes the next letter the keyboard shortcut. P, S and W, the last in
// SAlwaysAsk, must stay distinct where they share a dialog.
inline constexpr const char* SOpenIt = "O&pen it";
inline constexpr const char* SSaveIt = "&Save it to disk";
inline constexpr const char* SAlwaysAsk = "Al&ways ask before opening or saving this type of file.";
inline constexpr const char* SOk = "OK";
inline constexpr const char* SCancel = "Cancel";
inline constexpr const char* SSaveAs = "Save As";
// Ends inside an open quote: the file name and a closing quote have to follow.
inline constexpr const char* SCannotSave = "Cannot save the file '";
inline constexpr const char* SReadOnly =
    "The file exists and is marked Read-Only. Save the file with another file name or to another location.";
// Starts with a blank because the file name goes in front.
inline constexpr const char* SReplace = " already exists. Do you want to replace it?";
inline constexpr const char* SOpenError = "EFOpenError: Error Opening File.";
inline constexpr const char* SAttachNotReadable = "The data of the attachment cannot be read.";
inline constexpr const char* STempNotMade = "The temporary file for the attachment cannot be made.";
// Descriptions and pattern lists alternate between bars, here as two pairs. Qt's own file dialogs
// separate filters with ";;" instead. An added extension belongs in both the description and the
// patterns.
inline constexpr const char* SProgramFilter =
    "Executable files (*.exe,*.com,*.bat)|*.exe;*.com;*.bat|All files (*.*)|*.*";
inline constexpr const char* SChooseProgram = "Choose program to open ";
inline constexpr const char* SAttachedMessage = "Attached Message";
inline constexpr const char* SPreviewSkipped =
    "This message is not previewed at start because the preview ended while showing it the last time. Select "
    "it again to preview it.";

}  // namespace MdoViewsResourceString
