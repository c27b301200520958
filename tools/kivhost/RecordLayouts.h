// Every record that crosses between the host and the plug-in, in one place. Each function gives the
// layout for a pointer size (4 on 32-bit Windows, 8 on 64-bit Linux); Native() picks this build's.
#pragma once

#include "RecordLayout.h"

namespace kivhost::layouts {

// Written by the plug-in, read by the host.
RecordLayout InfoValue(size_t pointerSize);     // Kind, Data, Size
RecordLayout ObjectInfo(size_t pointerSize);    // Size, Key, Value
RecordLayout MemberInfo(size_t pointerSize);    // Size, ListType, SignInName, Key, Value, Flags
RecordLayout GroupInfo(size_t pointerSize);     // Size, GroupId, Key, Value, Reserved
RecordLayout ContactRecord(size_t pointerSize); // Size, ListType, SignInName
RecordLayout NotifyInfo(size_t pointerSize);    // Size, Text, MinusOne, Kind, Zero, OnClick, ClickData
RecordLayout MessageInfo(size_t pointerSize);   // Size, Sender, Text, Font, Reserved
RecordLayout FontInfo(size_t pointerSize);      // First, FontName, Charset, FontSize, Color, BackColor, Style
RecordLayout FileIORecord(size_t pointerSize);  // Size, Count, Bytes

// Built by the host, read by the plug-in.
RecordLayout ConnectRecord(size_t pointerSize);           // Size, SignInName, Password, Status, Word4
RecordLayout ChangeUserStatusRecord(size_t pointerSize);  // Size, Status, Word2, Word3
RecordLayout ChangeUserNameRecord(size_t pointerSize);    // Size, Name
RecordLayout MemberRecord(size_t pointerSize);            // Size, ListType, SignInName
RecordLayout ChangeMemberGroupRecord(size_t pointerSize); // Size, SignInName, GroupId
RecordLayout ChangeGroupNameRecord(size_t pointerSize);   // Size, GroupId, Name
RecordLayout MenuInfo(size_t pointerSize);                // Size, Request, Word2, SignInName, Caption, Word5
RecordLayout SessionRequest(size_t pointerSize);          // Size, SignInName
RecordLayout FileOpenInfo(size_t pointerSize);            // Size, FileName, Folder

// The same layouts for this build's pointer size, made once.
struct NativeLayouts {
  RecordLayout InfoValue, ObjectInfo, MemberInfo, GroupInfo, ContactRecord, NotifyInfo, MessageInfo,
      FontInfo, FileIORecord, ConnectRecord, ChangeUserStatusRecord, ChangeUserNameRecord, MemberRecord,
      ChangeMemberGroupRecord, ChangeGroupNameRecord, MenuInfo, SessionRequest, FileOpenInfo;
};
const NativeLayouts& Native();

}  // namespace kivhost::layouts
