/*
 * Formats the error's number, title and message into one log description.
 */
#include "app/api/Error.h"

#include "platform/foundation/Format.h"

std::string Error::description() const
{
    return foundation::format("Error %d: %@ - %@", errorNumber_, errorTitle_, errorMessage_);
}
