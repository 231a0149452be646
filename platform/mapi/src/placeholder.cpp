// Replaced by the provider sources.
