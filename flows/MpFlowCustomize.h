// CMpFlow_Customize: the OTP space bookkeeping layer; it adds no data.
#pragma once
#include "flows/MpFlow4.h"

class CMpFlow_Customize : public CMpFlow4 {};
