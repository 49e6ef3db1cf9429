/*
 * Upper-cases the peeked letter to choose a parser, which then checks the whole field name, so a
 * line beginning "Reply-To" still gives false.
 */
#include "ExpHeader.h"

#include "MimeStream.h"

bool TExpMyAddresses::Evaluate(TMimeStream& stream) {
    char ch;
    PeekChar(stream, ch);
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    switch (ch) {
        case 'F': return From().Evaluate(stream);
        case 'R':
            if (!Received().Evaluate(stream)) return false;
            ReceivedSeen = true;
            return true;
        case 'T': return To().Evaluate(stream);
        default: return false;
    }
}
