// CMpFlow3: the I2C-EEPROM layer of the flow chain.
#pragma once
#include "flows/MpFlow2.h"

class CMpFlow3 : public CMpFlow2 {};
