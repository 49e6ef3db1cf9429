#pragma once
// Resolution of the named properties that the bridge reads and writes (keywords, the flag and
// reminder properties, file-as and the contact e-mail properties) to the tags of one store.

namespace Mapi {
class IMsgStore;
}

namespace Orrabel {

// Takes the tags from the store's map of named properties and writes them into the message
// property list and the contacts-folder columns. A failure is recorded; the tags then stay
// placeholders.
void ResolveNamedPropTags(Mapi::IMsgStore* store);

}  // namespace Orrabel
