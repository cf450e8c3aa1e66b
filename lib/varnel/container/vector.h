// A growable array that owns its heap block.
#pragma once

#include <stdint.h>

#include "varnel/memory/move.h"

namespace vrnl {

template <typename T>
class Vector {
 public:
  Vector() : data_(nullptr), size_(0), capacity_(0) {}
  Vector(const Vector&) = delete;
  Vector(Vector&& other);
  Vector& operator=(Vector&& other);
  ~Vector() {
    if (data_ != nullptr) {
      delete[] data_;
    }
  }

  uint64_t size() const { return size_; }
  uint64_t capacity() const { return capacity_; }
  // The block itself; it moves when the vector grows.
  const T* RawPtr() const { return data_; }

  void PushBack(const T& item);
  void PushBack(T&& item);

  // Moves the elements to a block of exactly `capacity` elements, which
  // must be at least size().
  void Resize(uint64_t capacity);

  // No range check.
  T& operator[](uint64_t index) { return data_[index]; }
  const T& operator[](uint64_t index) const { return data_[index]; }
  T& at(uint64_t index) { return data_[index]; }
  const T& at(uint64_t index) const { return data_[index]; }

 private:
  // Doubles the capacity, starting from 1.
  void Expand() { Resize(capacity_ == 0 ? 1 : capacity_ * 2); }

  T* data_;
  uint64_t size_;
  uint64_t capacity_;
};

template <typename T>
Vector<T>::Vector(Vector&& other)
    : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
  other.data_ = nullptr;
  other.size_ = 0;
  other.capacity_ = 0;
}

template <typename T>
Vector<T>& Vector<T>::operator=(Vector&& other) {
  if (this == &other) {
    return *this;
  }
  if (data_ != nullptr) {
    delete[] data_;
  }
  data_ = other.data_;
  size_ = other.size_;
  capacity_ = other.capacity_;
  other.data_ = nullptr;
  other.size_ = 0;
  other.capacity_ = 0;
  return *this;
}

// The copy is made before any growth, so `item` may be one of our elements.
template <typename T>
void Vector<T>::PushBack(const T& item) {
  PushBack(T(item));
}

template <typename T>
void Vector<T>::PushBack(T&& item) {
  if (size_ >= capacity_) {
    // `item` may live in the block that Expand releases.
    T held = Move(item);
    Expand();
    data_[size_++] = Move(held);
    return;
  }
  data_[size_++] = Move(item);
}

template <typename T>
void Vector<T>::Resize(uint64_t capacity) {
  T* data = new T[capacity];
  for (uint64_t i = 0; i < size_; i++) {
    data[i] = Move(data_[i]);
  }
  if (data_ != nullptr) {
    delete[] data_;
  }
  data_ = data;
  capacity_ = capacity;
}

}  // namespace vrnl
