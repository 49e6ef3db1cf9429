#include "MdoAttachRules.h"

#include "MdoDriver.h"
#include "QoConfiguration.h"
#include "QoUtils.h"

#include "RtlText.h"

std::string AttachmentCaption(const TMdoAttach& attach) {
    std::string size = attach.Size < 1024 ? Rtl::IntToStr(attach.Size) + " B"
                                          : FormatSize(static_cast<int32_t>(static_cast<uint32_t>(attach.Size)));
    return attach.Name + ",  " + size;
}

std::string AttachmentExtension(const std::string& fileName) {
    size_t dot = fileName.rfind('.');
    return dot == std::string::npos ? std::string() : fileName.substr(dot + 1);
}

bool IsAttachedOutlookMessage(const TMdoAttach& attach) {
    return Rtl::StartsText("message", attach.MediaType) && Rtl::StartsText("x-mapi", attach.MediaSubtype);
}

bool IsAlertExtension(TQoConfiguration& configuration, const std::string& extension) {
    Rtl::TStringList alerts;
    configuration.GetAlertExtensions(alerts);
    for (const std::string& alert : alerts)
        if (!alert.empty() && Rtl::StartsText(alert, extension)) return true;
    return false;
}
