#pragma once
// Every resource of the program in one table, for the toolkit to use.
#include "platform/toolkit/resources.h"

const platform::CResourceTable& UiResources();
