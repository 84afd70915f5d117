/*
 * Words for a window message a plug-in sent: its name, the function and verb that sent it, and its
 * two arguments. DescribeMessage ties these together: SentVerb gives the verb, MessageName the
 * name for the number, and MessageArguments the wParam and lParam. For WM_COPYDATA, CarriedText
 * reads the payload from its captured copy. MessageName sorts a number into ranges before looking
 * it up in the sorted SystemMessages table by binary search. ToThread and WaitsWithoutLimit
 * classify the sending function for callers.
 */
#include "tools/hostkit/words/message_text.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "tools/strings/hex.h"

namespace hostkit {
namespace {

// WM_COPYDATA is the only message whose lParam is read as a payload rather than printed as a
// number.
constexpr std::uint32_t CopyData = 0x004A;  // WM_COPYDATA
// MessageName shows numbers above this raw in hex, and Value uses the same bound as its cutoff for
// decimal.
constexpr std::uint32_t LargestMessage = 0xFFFF;

// A message's number and name; string_view keeps the table constexpr.
struct SystemMessage {
  std::uint32_t value;
  std::string_view name;
};

// The system's messages a plug-in may send its application, or that a message spy commonly
// shows, in the order of their numbers. Where two names share a number, the current one.
constexpr SystemMessage SystemMessages[] = {
    {0x0000, "WM_NULL"},
    {0x0001, "WM_CREATE"},
    {0x0002, "WM_DESTROY"},
    {0x0003, "WM_MOVE"},
    {0x0005, "WM_SIZE"},
    {0x0006, "WM_ACTIVATE"},
    {0x0007, "WM_SETFOCUS"},
    {0x0008, "WM_KILLFOCUS"},
    {0x000A, "WM_ENABLE"},
    {0x000B, "WM_SETREDRAW"},
    {0x000C, "WM_SETTEXT"},
    {0x000D, "WM_GETTEXT"},
    {0x000E, "WM_GETTEXTLENGTH"},
    {0x000F, "WM_PAINT"},
    {0x0010, "WM_CLOSE"},
    {0x0011, "WM_QUERYENDSESSION"},
    {0x0012, "WM_QUIT"},
    {0x0013, "WM_QUERYOPEN"},
    {0x0014, "WM_ERASEBKGND"},
    {0x0015, "WM_SYSCOLORCHANGE"},
    {0x0016, "WM_ENDSESSION"},
    {0x0018, "WM_SHOWWINDOW"},
    {0x001A, "WM_SETTINGCHANGE"},
    {0x001B, "WM_DEVMODECHANGE"},
    {0x001C, "WM_ACTIVATEAPP"},
    {0x001D, "WM_FONTCHANGE"},
    {0x001E, "WM_TIMECHANGE"},
    {0x001F, "WM_CANCELMODE"},
    {0x0020, "WM_SETCURSOR"},
    {0x0021, "WM_MOUSEACTIVATE"},
    {0x0022, "WM_CHILDACTIVATE"},
    {0x0023, "WM_QUEUESYNC"},
    {0x0024, "WM_GETMINMAXINFO"},
    {0x0028, "WM_NEXTDLGCTL"},
    {0x002B, "WM_DRAWITEM"},
    {0x002C, "WM_MEASUREITEM"},
    {0x0030, "WM_SETFONT"},
    {0x0031, "WM_GETFONT"},
    {0x0032, "WM_SETHOTKEY"},
    {0x0033, "WM_GETHOTKEY"},
    {0x003D, "WM_GETOBJECT"},
    {0x0046, "WM_WINDOWPOSCHANGING"},
    {0x0047, "WM_WINDOWPOSCHANGED"},
    {0x0048, "WM_POWER"},
    {CopyData, "WM_COPYDATA"},
    {0x004B, "WM_CANCELJOURNAL"},
    {0x004E, "WM_NOTIFY"},
    {0x0050, "WM_INPUTLANGCHANGEREQUEST"},
    {0x0051, "WM_INPUTLANGCHANGE"},
    {0x0053, "WM_HELP"},
    {0x0054, "WM_USERCHANGED"},
    {0x007B, "WM_CONTEXTMENU"},
    {0x007C, "WM_STYLECHANGING"},
    {0x007D, "WM_STYLECHANGED"},
    {0x007E, "WM_DISPLAYCHANGE"},
    {0x007F, "WM_GETICON"},
    {0x0080, "WM_SETICON"},
    {0x0081, "WM_NCCREATE"},
    {0x0082, "WM_NCDESTROY"},
    {0x0084, "WM_NCHITTEST"},
    {0x0085, "WM_NCPAINT"},
    {0x0086, "WM_NCACTIVATE"},
    {0x0087, "WM_GETDLGCODE"},
    {0x00A0, "WM_NCMOUSEMOVE"},
    {0x00A1, "WM_NCLBUTTONDOWN"},
    {0x00A2, "WM_NCLBUTTONUP"},
    {0x00FE, "WM_INPUT_DEVICE_CHANGE"},
    {0x00FF, "WM_INPUT"},
    {0x0100, "WM_KEYDOWN"},
    {0x0101, "WM_KEYUP"},
    {0x0102, "WM_CHAR"},
    {0x0103, "WM_DEADCHAR"},
    {0x0104, "WM_SYSKEYDOWN"},
    {0x0105, "WM_SYSKEYUP"},
    {0x0106, "WM_SYSCHAR"},
    {0x0107, "WM_SYSDEADCHAR"},
    {0x0109, "WM_UNICHAR"},
    {0x0110, "WM_INITDIALOG"},
    {0x0111, "WM_COMMAND"},
    {0x0112, "WM_SYSCOMMAND"},
    {0x0113, "WM_TIMER"},
    {0x0114, "WM_HSCROLL"},
    {0x0115, "WM_VSCROLL"},
    {0x0116, "WM_INITMENU"},
    {0x0117, "WM_INITMENUPOPUP"},
    {0x011F, "WM_MENUSELECT"},
    {0x0120, "WM_MENUCHAR"},
    {0x0121, "WM_ENTERIDLE"},
    {0x0126, "WM_MENUCOMMAND"},
    {0x0127, "WM_CHANGEUISTATE"},
    {0x0128, "WM_UPDATEUISTATE"},
    {0x0129, "WM_QUERYUISTATE"},
    {0x0200, "WM_MOUSEMOVE"},
    {0x0201, "WM_LBUTTONDOWN"},
    {0x0202, "WM_LBUTTONUP"},
    {0x0203, "WM_LBUTTONDBLCLK"},
    {0x0204, "WM_RBUTTONDOWN"},
    {0x0205, "WM_RBUTTONUP"},
    {0x0206, "WM_RBUTTONDBLCLK"},
    {0x0207, "WM_MBUTTONDOWN"},
    {0x0208, "WM_MBUTTONUP"},
    {0x0209, "WM_MBUTTONDBLCLK"},
    {0x020A, "WM_MOUSEWHEEL"},
    {0x020B, "WM_XBUTTONDOWN"},
    {0x020C, "WM_XBUTTONUP"},
    {0x020D, "WM_XBUTTONDBLCLK"},
    {0x020E, "WM_MOUSEHWHEEL"},
    {0x0210, "WM_PARENTNOTIFY"},
    {0x0211, "WM_ENTERMENULOOP"},
    {0x0212, "WM_EXITMENULOOP"},
    {0x0214, "WM_SIZING"},
    {0x0215, "WM_CAPTURECHANGED"},
    {0x0216, "WM_MOVING"},
    {0x0218, "WM_POWERBROADCAST"},
    {0x0219, "WM_DEVICECHANGE"},
    {0x0220, "WM_MDICREATE"},
    {0x0221, "WM_MDIDESTROY"},
    {0x0222, "WM_MDIACTIVATE"},
    {0x0231, "WM_ENTERSIZEMOVE"},
    {0x0232, "WM_EXITSIZEMOVE"},
    {0x0233, "WM_DROPFILES"},
    {0x0281, "WM_IME_SETCONTEXT"},
    {0x0282, "WM_IME_NOTIFY"},
    {0x0283, "WM_IME_CONTROL"},
    {0x02A1, "WM_MOUSEHOVER"},
    {0x02A3, "WM_MOUSELEAVE"},
    {0x02B1, "WM_WTSSESSION_CHANGE"},
    {0x02E0, "WM_DPICHANGED"},
    {0x0300, "WM_CUT"},
    {0x0301, "WM_COPY"},
    {0x0302, "WM_PASTE"},
    {0x0303, "WM_CLEAR"},
    {0x0304, "WM_UNDO"},
    {0x0305, "WM_RENDERFORMAT"},
    {0x0306, "WM_RENDERALLFORMATS"},
    {0x0307, "WM_DESTROYCLIPBOARD"},
    {0x0308, "WM_DRAWCLIPBOARD"},
    {0x030D, "WM_CHANGECBCHAIN"},
    {0x030F, "WM_QUERYNEWPALETTE"},
    {0x0311, "WM_PALETTECHANGED"},
    {0x0312, "WM_HOTKEY"},
    {0x0317, "WM_PRINT"},
    {0x0318, "WM_PRINTCLIENT"},
    {0x0319, "WM_APPCOMMAND"},
    {0x031A, "WM_THEMECHANGED"},
    {0x031D, "WM_CLIPBOARDUPDATE"},
    {0x031E, "WM_DWMCOMPOSITIONCHANGED"},
};

// lower_bound below needs the table in ascending order, so this stops the build if an entry is
// added out of place.
static_assert(std::ranges::is_sorted(SystemMessages, {}, &SystemMessage::value));

// Binary search by number. A number that falls between entries lands on the next one, so the
// equality check is what turns a gap into an empty view.
std::string_view SystemMessageName(std::uint32_t message) {
  const auto* found = std::ranges::lower_bound(SystemMessages, message, {}, &SystemMessage::value);
  return found != std::end(SystemMessages) && found->value == message ? found->name
                                                                      : std::string_view{};
}

// A count or a code in decimal; anything larger, a handle or a pointer likely, in hex.
std::string Value(std::uint32_t value) {
  // For example, 42 prints as "42" and 0x10000 prints in hex; no width is passed here, unlike
  // MessageName's four-digit form.
  return value <= LargestMessage ? std::to_string(value) : strings::Hex(value);
}

// An offset of 0 gives just the base, so WM_USER itself reads "WM_USER" and five above it reads
// "WM_USER+5", in decimal.
std::string Offset(std::string_view base, std::uint32_t offset) {
  return std::string(base) + (offset != 0 ? "+" + std::to_string(offset) : "");
}

// Lowercase two-digit hex separated by spaces, so bytes 0x01 and 0xab give "01 ab"; count 0 gives
// an empty string.
std::string Bytes(const std::uint8_t* data, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned>(data[i]));
    text += (i != 0 ? " " : "") + std::string(byte);
  }
  return text;
}

// What the COPYDATASTRUCT at lParam carries.
std::string CarriedText(const SentMessage& message) {
  switch (static_cast<CarriedData>(message.carried)) {
    case CarriedData::Read: {
      // Only up to MessageDataBytes bytes are kept, so the dump is cut there and " ..." marks a
      // longer block. The stated size is always the full dataSize, e.g. "1 byte tagged 7: 2a".
      const std::size_t shown = std::min<std::size_t>(message.dataSize, MessageDataBytes);
      std::string text = std::to_string(message.dataSize) +
                         (message.dataSize == 1 ? " byte" : " bytes") + " tagged " +
                         Value(message.dataTag);
      // A zero-length block ends after the size and tag.
      if (shown == 0) return text;
      return text + ": " + Bytes(message.data, shown) +
             (message.dataSize > MessageDataBytes ? " ..." : "");
    }
    // The block could not be read, so only lParam's value is shown.
    case CarriedData::Unreadable:
      return "unreadable data at " + Value(message.lParam);
    case CarriedData::None:
      break;
  }
  // None, and any value outside CarriedData, show lParam as a plain value.
  return Value(message.lParam);
}

}  // namespace

// Each test only sees numbers that the tests above let through: out-of-range numbers first, then
// registered messages, then the WM_APP and WM_USER bases. The system table is consulted last, for
// numbers below both bases. A registered message without a name shows as four-digit hex.
std::string MessageName(std::uint32_t message, std::string_view registeredName) {
  if (message > LargestMessage) return "message " + strings::Hex(message);
  if (IsRegisteredMessage(message)) {
    if (registeredName.empty()) return "registered " + strings::Hex(message, 4);
    return "registered \"" + std::string(registeredName) + "\"";
  }
  if (message >= AppMessageBase) return Offset("WM_APP", message - AppMessageBase);
  if (message >= UserMessageBase) return Offset("WM_USER", message - UserMessageBase);
  const std::string_view name = SystemMessageName(message);
  return name.empty() ? "message " + strings::Hex(message, 4) : std::string(name);
}

// Values outside MessageSender read "a message function".
std::string_view SenderName(std::uint32_t sender) {
  switch (static_cast<MessageSender>(sender)) {
    case MessageSender::PostMessageA:
      return "PostMessageA";
    case MessageSender::PostMessageW:
      return "PostMessageW";
    case MessageSender::SendMessageA:
      return "SendMessageA";
    case MessageSender::SendMessageW:
      return "SendMessageW";
    case MessageSender::SendMessageTimeoutA:
      return "SendMessageTimeoutA";
    case MessageSender::SendMessageTimeoutW:
      return "SendMessageTimeoutW";
    case MessageSender::SendNotifyMessageA:
      return "SendNotifyMessageA";
    case MessageSender::SendNotifyMessageW:
      return "SendNotifyMessageW";
    case MessageSender::SendMessageCallbackA:
      return "SendMessageCallbackA";
    case MessageSender::SendMessageCallbackW:
      return "SendMessageCallbackW";
    case MessageSender::PostThreadMessageA:
      return "PostThreadMessageA";
    case MessageSender::PostThreadMessageW:
      return "PostThreadMessageW";
    case MessageSender::BroadcastSystemMessageA:
      return "BroadcastSystemMessageA";
    case MessageSender::BroadcastSystemMessageW:
      return "BroadcastSystemMessageW";
    case MessageSender::BroadcastSystemMessageExA:
      return "BroadcastSystemMessageExA";
    case MessageSender::BroadcastSystemMessageExW:
      return "BroadcastSystemMessageExW";
  }
  return "a message function";
}

// The PostMessage and PostThreadMessage functions read "posted" and the broadcast functions
// "broadcast". Every other sender, unknown values included, reads "sent".
std::string_view SentVerb(std::uint32_t sender) {
  switch (static_cast<MessageSender>(sender)) {
    case MessageSender::PostMessageA:
    case MessageSender::PostMessageW:
    case MessageSender::PostThreadMessageA:
    case MessageSender::PostThreadMessageW:
      return "posted";
    case MessageSender::BroadcastSystemMessageA:
    case MessageSender::BroadcastSystemMessageW:
    case MessageSender::BroadcastSystemMessageExA:
    case MessageSender::BroadcastSystemMessageExW:
      return "broadcast";
    default:
      return "sent";
  }
}

// True only for PostThreadMessageA and PostThreadMessageW, whose target is a thread rather than a
// window.
bool ToThread(std::uint32_t sender) {
  const auto function = static_cast<MessageSender>(sender);
  return function == MessageSender::PostThreadMessageA ||
         function == MessageSender::PostThreadMessageW;
}

// True only for plain SendMessageA and SendMessageW; the timeout, notify and callback variants
// return false, as do the posting functions.
bool WaitsWithoutLimit(std::uint32_t sender) {
  const auto function = static_cast<MessageSender>(sender);
  return function == MessageSender::SendMessageA || function == MessageSender::SendMessageW;
}

// wParam is always shown as a plain value, and lParam is decoded only for WM_COPYDATA. For
// example, message 0x0100 with wParam 65 and lParam 0 gives "(65, 0)".
std::string MessageArguments(const SentMessage& message) {
  const std::string second =
      message.message == CopyData ? CarriedText(message) : Value(message.lParam);
  return "(" + Value(message.wParam) + ", " + second + ")";
}

std::string DescribeMessage(const SentMessage& message) {
  // registeredName is a fixed array that may lack a terminator, so the view ends at the first NUL
  // or at the array's end. An array that starts with NUL gives an empty name, which MessageName
  // treats as no name.
  const std::string_view name(
      message.registeredName,
      std::find(std::begin(message.registeredName), std::end(message.registeredName), '\0'));
  return std::string(SentVerb(message.sender)) + " " + MessageName(message.message, name) + " " +
         MessageArguments(message);
}

}  // namespace hostkit
