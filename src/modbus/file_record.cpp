/*
 * Holds each file record as a start register plus a vector of register values, and a list that
 * owns the records through unique_ptr and hands out raw pointers. Every change to the start or the
 * count goes through AdjustRange, which keeps the last register within MaxRegister. Items, Delete
 * and Remove work by list index. A pointer returned by Add stays valid until that record is
 * deleted or the list is cleared.
 */
#include "modbus/file_record.h"

#include "modbus/errors.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace rezidiz {

TModbusFileRecord::TModbusFileRecord(uint16_t AFileID, uint16_t AStartReg, int32_t ARegCount)
    : FFileID(AFileID)
{
    AdjustRange(AStartReg, ARegCount);
}

TModbusFileRecord::~TModbusFileRecord() = default;

void TModbusFileRecord::AdjustRange(uint16_t AStartReg, int32_t ARegCount)
{
    // The end check runs before the sign check, so a range past MaxRegister reports its start,
    // while a negative count reports the allowed range 0 to MaxRegister+1-start.
    if (int64_t(AStartReg) + ARegCount - 1 > MaxRegister)
        RaiseError(msg::InvalidStartRegister, AStartReg);
    if (ARegCount < 0)
        RaiseError(msg::ValueOutOfRange, 0, MaxRegister + 1 - int64_t(AStartReg));
    // resize keeps values still in range and zero-fills new ones; FStartReg is set only after the
    // checks, so a refused change leaves the record as it was.
    FRegValues.resize(static_cast<size_t>(ARegCount), 0);
    FStartReg = AStartReg;
}

void TModbusFileRecord::SetStartReg(uint16_t Value)
{
    if (Value != FStartReg)
        AdjustRange(Value, RegCount());
}

void TModbusFileRecord::SetRegCount(int32_t Value)
{
    if (Value != RegCount())
        AdjustRange(FStartReg, Value);
}

void TModbusFileRecord::CheckIndex(int32_t Index) const
{
    if (Index < 0 || Index >= RegCount())
        RaiseError(msg::InvalidRegisterIndex, Index);
}

uint16_t TModbusFileRecord::RegValues(int32_t Index) const
{
    CheckIndex(Index);
    return FRegValues[static_cast<size_t>(Index)];
}

void TModbusFileRecord::SetRegValues(int32_t Index, uint16_t Value)
{
    CheckIndex(Index);
    FRegValues[static_cast<size_t>(Index)] = Value;
}

static void CheckListIndex(int32_t Index, int32_t Count)
{
    if (Index < 0 || Index >= Count)
        throw std::out_of_range("List index out of bounds (" + std::to_string(Index) + ")");
}

TModbusFileRecordList::TModbusFileRecordList() = default;

TModbusFileRecordList::~TModbusFileRecordList() = default;

TModbusFileRecord* TModbusFileRecordList::Add(uint16_t AFileID, uint16_t AStartReg, int32_t ARegCount)
{
    auto record = std::make_unique<TModbusFileRecord>(AFileID, AStartReg, ARegCount);
    FList.push_back(std::move(record));
    return FList.back().get();
}

TModbusFileRecord* TModbusFileRecordList::Add(uint16_t AFileID, uint16_t AStartReg,
                                              std::span<const uint16_t> ARegValues)
{
    // A span longer than int32_t can count is clamped so that the range check refuses it.
    const auto count = static_cast<int32_t>(std::min<size_t>(ARegValues.size(), INT32_MAX));
    auto record = std::make_unique<TModbusFileRecord>(AFileID, AStartReg, count);
    for (int32_t i = 0; i < count; ++i)
        record->SetRegValues(i, ARegValues[static_cast<size_t>(i)]);
    FList.push_back(std::move(record));
    return FList.back().get();
}

void TModbusFileRecordList::Delete(int32_t Index)
{
    CheckListIndex(Index, Count());
    FList.erase(FList.begin() + Index);
}

// Returns the former index of the first entry holding this pointer, or -1 when none does; Delete
// frees the record.
int32_t TModbusFileRecordList::Remove(const TModbusFileRecord* FileRecord)
{
    for (int32_t i = 0; i < Count(); ++i) {
        if (FList[static_cast<size_t>(i)].get() == FileRecord) {
            Delete(i);
            return i;
        }
    }
    return -1;
}

void TModbusFileRecordList::Clear()
{
    FList.clear();
}

TModbusFileRecord* TModbusFileRecordList::Items(int32_t Index) const
{
    CheckListIndex(Index, Count());
    return FList[static_cast<size_t>(Index)].get();
}

}  // namespace rezidiz
