#pragma once
// File records of the file-record read and write requests: a run of registers
// of one file, and a list that owns such records.

#include "modbus/types.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace rezidiz {

class TModbusFileRecord {
public:
    // Registers are numbered 0..9999 within a file.
    static constexpr int32_t MaxRegister = 9999;

    TModbusFileRecord(uint16_t AFileID, uint16_t AStartReg, int32_t ARegCount);
    virtual ~TModbusFileRecord();

    uint16_t FileID() const { return FFileID; }
    void SetFileID(uint16_t Value) { FFileID = Value; }
    uint16_t StartReg() const { return FStartReg; }
    void SetStartReg(uint16_t Value);
    int32_t RegCount() const { return static_cast<int32_t>(FRegValues.size()); }
    void SetRegCount(int32_t Value);
    uint16_t RegValues(int32_t Index) const;
    void SetRegValues(int32_t Index, uint16_t Value);

    // Moves the record to AStartReg and resizes it to ARegCount registers; values
    // keep their indices, new ones are 0. Changes nothing when the range is bad.
    void AdjustRange(uint16_t AStartReg, int32_t ARegCount);

private:
    void CheckIndex(int32_t Index) const;

    uint16_t FFileID;
    TRegValues FRegValues;
    uint16_t FStartReg = 0;
};

class TModbusFileRecordList {
public:
    TModbusFileRecordList();
    virtual ~TModbusFileRecordList();

    TModbusFileRecordList(const TModbusFileRecordList&) = delete;
    TModbusFileRecordList& operator=(const TModbusFileRecordList&) = delete;

    // Both return the new record; the list keeps it.
    TModbusFileRecord* Add(uint16_t AFileID, uint16_t AStartReg, int32_t ARegCount);
    TModbusFileRecord* Add(uint16_t AFileID, uint16_t AStartReg, std::span<const uint16_t> ARegValues);
    // Frees the record at Index; a bad index raises std::out_of_range.
    void Delete(int32_t Index);
    // Frees the record and returns the index it had, or -1 (freeing nothing)
    // when it is not in the list.
    int32_t Remove(const TModbusFileRecord* FileRecord);
    void Clear();

    int32_t Count() const { return static_cast<int32_t>(FList.size()); }
    // Non-owning; a bad index raises std::out_of_range.
    TModbusFileRecord* Items(int32_t Index) const;

private:
    std::vector<std::unique_ptr<TModbusFileRecord>> FList;
};

}  // namespace rezidiz
