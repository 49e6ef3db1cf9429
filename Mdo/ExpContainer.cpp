/*
 * Constructing the container builds the grammar trees of its three parsers.
 */
#include "ExpContainer.h"

TExpContainer::TExpContainer() = default;
