// The receive path that the notification and switchboard connections share: bytes as they arrive
// go into the owner's buffer, are cut into items by the shared framing, and each item is split into
// tokens once and handed to the owner, in order. The buffer is bounded: past the bound without a
// complete item the owner is told to end the connection.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framing/Framing.h"

struct TReceivedItem {
  std::string_view Raw;   // the bytes the item took from the stream, CR LF of a line included
  std::string_view Item;  // a line without its CR LF, or the whole payload item
  const TTokens& Tokens;  // SplitCommand of the item
  bool Ascii;             // the item is known to be plain ASCII (a payload item never is)
};

class TItemReceiver {
 public:
  // Past this many bytes of an unfinished item, or at an item announced larger, the connection is
  // closed.
  static constexpr std::size_t ReceiveBufferLimit = 1 << 20;

  // buffer: the owner's ReceiveBuffer, which must outlive the receiver.
  TItemReceiver(std::string& buffer, std::span<const TPayloadCommand> payloadCommands)
      : Buffer_(buffer), PayloadCommands_(payloadCommands) {}
  TItemReceiver(const TItemReceiver&) = delete;
  TItemReceiver& operator=(const TItemReceiver&) = delete;

  // Appends bytes and calls handle(const TReceivedItem&) for every item now complete; the item
  // and its tokens are views into the buffer, valid while the handler runs. A handler may end the
  // stream (Reset); the items after it are then dropped. A handler must not receive itself. False
  // when the buffer has passed its bound, or an item is announced larger than it: the buffer is
  // emptied and the owner closes the connection (LimitNote says why, for its log); bytes that still
  // come before the next Reset are dropped.
  template <typename Handler>
  bool Receive(std::string_view bytes, Handler&& handle) {
    return Receive(bytes, handle, [](const TReceivedItem&) {});
  }

  // As above, and every item is shown to foresee(const TReceivedItem&) some ForeseenBytes before
  // it is handled, so that the owner can start fetching into the cache what handling it will
  // read: in a long answer, such as the contact list at sign-in, the items reach far more memory
  // than the caches hold. foresee must change nothing; a foreseen item may never be handled (the
  // stream ends before it).
  template <typename Handler, typename Foresee>
  bool Receive(std::string_view bytes, Handler&& handle, Foresee&& foresee) {
    if (bytes.empty() || PastBound_) return true;
    Buffer_.append(bytes);
    for (;;) {
      ForeseeUpTo(Handled_ + ForeseenBytes, foresee);
      if (Waiting_ == 0) break;  // no complete item left
      const TForeseen& next = Foreseen_[First_];
      First_ = (First_ + 1) & (Foreseen_.size() - 1);
      --Waiting_;
      Handled_ = static_cast<std::size_t>(next.Framed.Raw.data() + next.Framed.Raw.size() - Buffer_.data());
      // A handler that ends the stream leaves the buffer and this item as they are until it has
      // returned.
      Handling_ = true;
      handle(Received(next));
      Handling_ = false;
      if (EndPending_) {
        Reset();
        return true;
      }
    }
    // Every item cut has been handled: the cursor stands at the first incomplete one.
    Handled_ = 0;
    Buffer_.erase(0, Cursor_.Start);
    Cursor_.Rebase(Cursor_.Start);
    // An item announced larger than the bound would only reach it later: no need to wait.
    if (Buffer_.size() <= ReceiveBufferLimit && Cursor_.NeedTotal <= ReceiveBufferLimit) return true;
    Reset();
    PastBound_ = true;
    return false;
  }

  // The stream starts or ends: nothing received so far counts any more.
  void Reset() {
    if (Handling_) {
      EndPending_ = true;
      return;
    }
    Buffer_.clear();
    Cursor_.Reset();
    First_ = Waiting_ = 0;
    Handled_ = 0;
    PastBound_ = false;
    EndPending_ = false;
  }

  // The log line of a received item: "S", a tab and text in the system code page (LocalText);
  // ascii: text is plain ASCII, as an item's text is, its credentials hidden or not, when the
  // item is (TReceivedItem::Ascii), and reads the same in both. Built in memory the receiver keeps,
  // for a list at sign-in brings thousands of items at once; valid until the next call.
  const std::string& LogLine(std::string_view text, bool ascii) {
    LogLine_.resize(2);  // the mark and the tab stay
    if (ascii)
      LogLine_ += text;
    else
      LocalText(LogLine_, text);
    return LogLine_;
  }

  static std::string LimitNote() {
    return "Closing: more than " + std::to_string(ReceiveBufferLimit) + " bytes without a complete item";
  }

 private:
  // How far ahead of the item being handled the items are foreseen: some ten lines of a list,
  // enough for the memory they reach to arrive meanwhile, and little enough for it to stay cached.
  static constexpr std::size_t ForeseenBytes = 512;

  // An item cut and not yet handled, with the tokens of its first line.
  struct TForeseen {
    TFramedItem Framed;
    TTokens Tokens;
  };

  static TReceivedItem Received(const TForeseen& item) {
    return {item.Framed.Raw, item.Framed.Item, item.Tokens, item.Framed.Ascii};
  }

  // Cuts the complete items that begin before offset until in the buffer and shows them to
  // foresee; they wait in Foreseen_ to be handled. Each item is cut once.
  template <typename Foresee>
  void ForeseeUpTo(std::size_t until, Foresee& foresee) {
    while (Cursor_.Start < until) {
      if (Waiting_ == Foreseen_.size()) Grow();
      TForeseen& slot = Foreseen_[(First_ + Waiting_) & (Foreseen_.size() - 1)];
      if (NextItem(Buffer_, Cursor_, PayloadCommands_, slot.Framed, slot.Tokens) != TFrameResult::Item) return;
      ++Waiting_;
      foresee(Received(slot));
    }
  }

  // Twice the slots, the waiting ones first: the slots are kept, and so the room of their tokens.
  void Grow() {
    std::vector<TForeseen> grown(std::max<std::size_t>(16, 2 * Foreseen_.size()));
    for (std::size_t i = 0; i < Foreseen_.size(); ++i)
      grown[i] = std::move(Foreseen_[(First_ + i) & (Foreseen_.size() - 1)]);
    Foreseen_ = std::move(grown);
    First_ = 0;
  }

  std::string& Buffer_;
  std::span<const TPayloadCommand> PayloadCommands_;
  TFrameCursor Cursor_;              // past the last item cut
  std::vector<TForeseen> Foreseen_;  // a ring, its size a power of two, of the items cut and not yet
  std::size_t First_ = 0;            // handled: the first of them, and how many
  std::size_t Waiting_ = 0;
  std::size_t Handled_ = 0;  // where the item after the last handled begins in the buffer
  std::string LogLine_ = "S\t";  // kept to reuse its memory
  bool Handling_ = false;    // a handler runs
  bool EndPending_ = false;  // and has ended the stream
  bool PastBound_ = false;   // the stream passed the bound; the owner is closing it
};
