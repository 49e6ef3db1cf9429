/*
 * Turns a message into the three header lines of a preview: sender, recipients, and subject with
 * folder. MessageHeaderTexts collects the strings, and LayoutMessageHeader places them as pieces
 * with a line, a position and a width limit, shortening what does not fit. Nothing is drawn here;
 * widths come from the two measurers, bold for labels and regular for values.
 */
#include "MdoHeaderLayout.h"

#include "MdoMessageViewContext.h"
#include "MdoViewsResourceString.h"

#include "JubUtils.h"
#include "MdoDriver.h"

#include <algorithm>
#include <cmath>

namespace R = MdoViewsResourceString;

TMdoHeaderTexts MessageHeaderTexts(TMdoMessage& message, const TMdoMessageViewContext* context) {
    TMdoHeaderTexts texts;
    texts.To = AddressListText(message.To.get());
    texts.Cc = AddressListText(message.Cc.get());
    // Equal lists show one sender. If they differ and From has entries, From is the sender and
    // Send goes to SentBy; if From is empty, Send takes its place and SentBy stays empty, which
    // later drops that label.
    if (SameAddressList(message.Send.get(), message.From.get())) {
        texts.From = AddressListText(message.Send.get());
    } else if (message.From && message.From->Count > 0) {
        texts.From = AddressListText(message.From.get());
        texts.SentBy = AddressListText(message.Send.get());
    } else {
        texts.From = AddressListText(message.Send.get());
    }
    if (context) {
        std::string folder = context->FolderPath;
        for (char& c : folder) {
            // "A\x01B\x02C" becomes "A\B;C". Replacing single bytes is sound in UTF-8, where
            // values below 128 never occur inside a longer character.
            if (c == '\x02') c = ';';
            else if (c == '\x01') c = '\\';
        }
        texts.Folder = Rtl::Utf8ToUtf16(folder);
    }
    texts.Subject = AnsiToWide(message.Subject);
    return texts;
}

namespace {

// Works like a pen: each field is placed at X on the current line and moves X on by the width it
// took, so the order of the calls decides the positions.
class TLayout {
public:
    TLayout(int width, int buttonWidth, const TJubTextMeasurer& bold, const TJubTextMeasurer& regular)
        : W(width), B(buttonWidth), FBold(bold), FRegular(regular) {}

    int X = 3;
    int Line = 0;
    const int W;
    const int B;
    std::vector<TMdoHeaderPiece> Pieces;

    int Rest() const { return W - X - B; }
    int LabelWidth(const char* label) const { return FBold.TextWidth(Rtl::Utf8ToUtf16(label)); }

    void Label(const char* label) { Field(Rtl::Utf8ToUtf16(label), Rest(), true); }
    void Value(const std::u16string& text, int room) { Field(text, room, false); }

    void StartLine(int line) {
        Line = line;
        X = 3;
    }

private:
    void Field(const std::u16string& text, int room, bool bold) {
        const TJubTextMeasurer& canvas = bold ? FBold : FRegular;
        TMdoHeaderPiece piece;
        piece.Line = Line;
        piece.X = X;
        piece.Bold = bold;
        piece.Room = std::max(0, room);
        int width = canvas.TextWidth(text);
        // A text exactly as wide as the room goes to the shortening branch too. A negative room
        // also ends there, with piece.Room at 0, so X never moves back.
        if (width < room) {
            piece.Text = text;
        } else {
            piece.Text = ShortenWideText(canvas, text, 0, piece.Room);
            width = std::min(canvas.TextWidth(piece.Text), piece.Room);
        }
        Pieces.push_back(piece);
        X += width;
        // Past the panel's right edge the position stays at the edge.
        if (X > W) X = W;
    }

    const TJubTextMeasurer& FBold;
    const TJubTextMeasurer& FRegular;
};

}  // namespace

std::vector<TMdoHeaderPiece> LayoutMessageHeader(const TMdoHeaderTexts& texts, int width, int buttonWidth,
                                                 const TJubTextMeasurer& bold, const TJubTextMeasurer& regular) {
    TLayout l(width, buttonWidth, bold, regular);
    // Furthest starts of the second fields: for a width of 500, c1 is 300 and c2 is 375.
    const int c1 = static_cast<int>(std::lround(0.6 * width));
    const int c2 = static_cast<int>(std::lround(0.75 * width));
    const int c3 = c2;

    l.StartLine(0);
    l.Label(R::SFromLabel);
    bool sentBy = !texts.SentBy.empty();
    // With c1 at 300 and a label 40 wide, From gets 260 and ends at 303 at most; the gap of 7
    // would give 310, and the minimum below pulls the next label back to 300.
    if (!texts.From.empty()) l.Value(texts.From, sentBy ? c1 - l.LabelWidth(R::SFromLabel) : l.Rest());
    // X starts at 3 and is capped at the width, so this fails only when the panel has no width.
    if (l.X > 0) {
        l.X = std::min(l.X + 7, c1);
        if (sentBy) {
            l.Label(R::SSentByLabel);
            if (l.X > 0) l.Value(texts.SentBy, l.Rest());
        }
    }

    l.StartLine(1);
    l.Label(R::SToLabel);
    bool cc = !texts.Cc.empty();
    if (!texts.To.empty()) l.Value(texts.To, cc ? c2 - l.LabelWidth(R::SToLabel) : l.Rest());
    if (cc && l.X > 0) {
        if (l.X != 3) l.X += 7;
        l.X = std::min(l.X, c2);
        l.Label(R::SCcLabel);
        if (l.X > 0) l.Value(texts.Cc, l.Rest());
    }

    l.StartLine(2);
    l.Label(R::SSubjectLabel);
    bool folder = !texts.Folder.empty();
    // Placed even when empty, unlike the other values, so the subject line has a value piece in
    // every case.
    l.Value(texts.Subject, folder ? c3 - l.LabelWidth(R::SSubjectLabel) : l.Rest());
    if (l.X > 0) {
        l.X = std::min(l.X + 7, c3);
        if (folder) {
            l.Label(R::SFolderLabel);
            if (l.X != 0) l.Value(texts.Folder, l.Rest());
        }
    }
    // Pieces is a member, which a plain return would copy; the move hands over its storage.
    return std::move(l.Pieces);
}
