#pragma once

// The fixed AppleScripts the application runs against Messages. Header-only so
// that the Messages stand-in in tools/ can recognise them by their exact text.

namespace ScriptTexts {

// Sends argv[1] into chat argv[2] or to handle argv[3] over service argv[4]
// ("SMS", anything else means iMessage). Its errors carry ZIB_BEFORE_SEND when
// nothing was handed to Messages yet, ZIB_AFTER_SEND when the send itself failed.
inline constexpr char send[] = R"(on run argv
	set theText to item 1 of argv
	set chatId to item 2 of argv
	set theHandle to item 3 of argv
	set theService to item 4 of argv
	tell application "Messages"
		set theTarget to missing value
		if chatId is not "" then
			try
				set theChat to chat id chatId
				set theChatId to id of theChat
				set theTarget to theChat
			end try
		end if
		if theTarget is missing value then
			if theHandle is "" then
				error "ZIB_BEFORE_SEND no chat and no number to send to"
			end if
			try
				if theService is "SMS" then
					set theAccount to first account whose service type is SMS
				else
					set theAccount to first account whose service type is iMessage
				end if
				set theBuddy to participant theHandle of theAccount
				set theBuddyId to id of theBuddy
				set theTarget to theBuddy
			on error errMsg number errNum
				error "ZIB_BEFORE_SEND " & errMsg number errNum
			end try
		end if
		try
			send theText to theTarget
		on error errMsg number errNum
			error "ZIB_AFTER_SEND " & errMsg number errNum
		end try
	end tell
	return "sent"
end run
)";

// Answers the number of enabled Messages accounts; asking it may make the
// system ask the user whether this application may control Messages.
inline constexpr char probe[] = "tell application \"Messages\"\n"
                                "  return (count of (every account whose enabled is true))\n"
                                "end tell";

inline constexpr char beforeSendMarker[] = "ZIB_BEFORE_SEND";
inline constexpr char afterSendMarker[] = "ZIB_AFTER_SEND";

} // namespace ScriptTexts
