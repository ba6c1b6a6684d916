// CMpFlow4: the NOR-flash layer of the flow chain.
#pragma once
#include "flows/MpFlow3.h"

class CMpFlow4 : public CMpFlow3 {};
