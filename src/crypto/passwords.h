// Password hashing for storing: bcrypt (libxcrypt) and Argon2 (libargon2),
// and the check of a password against a stored hash of either kind.
#pragma once

#include "crypto/argon2_hash.h"
#include "crypto/bcrypt.h"
