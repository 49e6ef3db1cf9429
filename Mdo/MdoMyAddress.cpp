/*
 * Gathers a message's own-address lines, either by walking its transport headers field by field or
 * from its single sender. Both public methods clear and refill the same FLines, so a result of one
 * is lost when the other runs. ReadHeaders leaves bare addresses in the list, and FromHeaders then
 * adds the type and lowers the case.
 */
#include "MdoMyAddress.h"

#include "MimeStream.h"

#include <algorithm>
#include <optional>

TMdoMyAddress::TMdoMyAddress(TExpContainer& container) : FReader(std::make_unique<TExpMyAddresses>(container)) {}

void TMdoMyAddress::ReadHeaders(TMemoryStream& stream, int64_t length) {
    TMimeStream buffer;
    FReader->ReceivedSeen = false;
    // Clamped to what the stream still holds: with length 500, size 300 and position 100, 200
    // bytes are copied and skipped. A position past the end gives 0.
    int64_t available = std::max<int64_t>(0, std::min(length, stream.Size() - stream.Position()));
    buffer.Write(stream.Memory() + stream.Position(), available);
    stream.Seek(available, TSeekOrigin::soCurrent);
    const char end = 0;
    buffer.Write(&end, 1);
    buffer.Seek(0, TSeekOrigin::soBeginning);
    // A From ahead of every Received field counts only when a Received field follows: mail that
    // never passed a server (list mail as some stores keep it) names its author, not the user.
    std::optional<std::string> fromFirst;
    try {
        for (;;) {
            // Emptied each round, since the tests below tell the kind of field by which collection
            // holds addresses; leftovers would be taken for the new field.
            FReader->Received().Clear();
            FReader->From().Clear();
            FReader->To().Clear();
            if (!FReader->Evaluate(buffer)) {
                SkipToEndOfLine(buffer);
                continue;
            }
            // With a leading From held, To and further From fields are passed over until a
            // Received field has been seen.
            if (fromFirst) {
                if (!FReader->ReceivedSeen) continue;
                FLines.push_back(*fromFirst);
                break;
            }
            TMimeAddressCollection& from = FReader->From().GetAddresses();
            if (from.Count > 0) {
                if (FReader->ReceivedSeen) break;
                fromFirst = from.First()->Address;
                continue;
            }
            if (FReader->To().GetAddresses().Count > 0) break;
            FLines.push_back(FReader->Received().ForAddress);
        }
    } catch (const EMimeEndOfMessage&) {
        // The headers ended: the lines gathered so far are the answer.
    }
}

const Rtl::TStringList& TMdoMyAddress::FromHeaders(TMemoryStream& stream, int64_t length) {
    FLines.clear();
    try {
        ReadHeaders(stream, length);
    } catch (...) {
        // Lines gathered before the error get the same form as in a normal return, then the error
        // goes on to the caller.
        for (std::string& line : FLines) line = "SMTP " + Rtl::LowerCase(line);
        throw;
    }
    for (std::string& line : FLines) line = "SMTP " + Rtl::LowerCase(line);
    return FLines;
}

const Rtl::TStringList& TMdoMyAddress::FromSender(TMdoMessage& message) {
    FLines.clear();
    if (message.Direction == TMdoDirection::Send && message.Send && message.Send->Count == 1) {
        if (TMdoAddress* sender = message.Send->First())
            FLines.push_back(GetAddressType(*sender) + " " + Rtl::LowerCase(GetAddressOrName(*sender)));
    }
    return FLines;
}
