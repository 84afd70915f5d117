#pragma once

// Which export call a key or a window message the plug-in sends now, from this thread, is put
// down to: the fields SentKey and SentMessage share, filled the one way for both.

#include <cstdint>

#include "tools/hostkit/channel/import_log.h"

namespace hostkit {

struct SendAttribution {
  std::uint32_t origin;  // a KeyOrigin
  std::int32_t serial;
  std::uint32_t threadId;
  std::uint32_t originState;  // an OriginState
  std::uint32_t originReturnedAt;
};

// From `log`'s calls that started threads, for a thread the plug-in started.
SendAttribution AttributeThisThread(ImportLog& log);

// Fills a SentKey's or a SentMessage's fields of those names.
template <typename Sent>
void Attribute(ImportLog& log, Sent& sent) {
  const SendAttribution by = AttributeThisThread(log);
  sent.origin = by.origin;
  sent.serial = by.serial;
  sent.threadId = by.threadId;
  sent.originState = by.originState;
  sent.originReturnedAt = by.originReturnedAt;
}

}  // namespace hostkit
