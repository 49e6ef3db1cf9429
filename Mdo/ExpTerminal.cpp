/*
 * Reads one character, asks the derived class whether it is in its set, and steps back on a
 * refusal so that another alternative can start from the same place.
 */
#include "ExpTerminal.h"

#include "MimeStream.h"

#include <cstring>

namespace {

bool IsPrintableNonBlank(unsigned char ch) { return ch > 32 && ch != 127; }

}  // namespace

bool TExpTerminal::Evaluate(TMimeStream& stream) {
    Text.clear();
    char ch;
    if (!ReadUnfolded(stream, ch)) return false;
    if (Accepts(static_cast<unsigned char>(ch))) {
        Text.assign(1, ch);
        return true;
    }
    stream.Seek(-1, TSeekOrigin::soCurrent);
    return false;
}

bool TExpAtomTerminal::Accepts(unsigned char ch) const {
    return IsPrintableNonBlank(ch) && std::strchr("()<>@,;:\\\".[]", ch) == nullptr;
}

bool TExpSpace::Evaluate(TMimeStream& stream) {
    if (!TExpTerminal::Evaluate(stream)) return false;
    Text.assign(1, ' ');
    return true;
}

bool TExpTokenTerminal::Accepts(unsigned char ch) const {
    // Unlike an atom, a token may contain a period but no slash, so text/plain stops after text.
    return IsPrintableNonBlank(ch) && std::strchr("()<>@,;:\\\"/[]?=", ch) == nullptr;
}
