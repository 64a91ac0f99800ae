#pragma once

// Loads OpenSSL's legacy provider beside the default one, so that old ciphers and key formats stay
// usable; a missing legacy module leaves the default provider alone. Safe to call more than once.
void LoadTlsProviders();
