/*
 * Fills the power and logarithm tables by multiplying by alpha again and again; Multiply itself
 * works bit by bit without tables, so the constructor can use it.
 */
#include "BinaryGaloisField.h"

BinaryGaloisField::BinaryGaloisField(u32 degree, u32 poly)
    : m_poly(poly), m_alpha(2), m_size(1u << degree), m_index(m_size), m_exp(m_size), m_log(m_size) {
  u32 v = 1;
  for (u32 i = 0; i + 1 < m_size; ++i) {
    m_index[i] = static_cast<u16>(i);
    m_exp[i] = static_cast<u16>(v);
    m_log[v] = static_cast<u16>(i);
    v = Multiply(v, m_alpha);
  }
  m_index[m_size - 1] = static_cast<u16>(m_size - 1);
  m_exp[m_size - 1] = 1;
  // Replaces the 0 that the loop's first round stored for element 1.
  m_log[1] = static_cast<u16>(m_size - 1);
  m_log[0] = 1;
}

int BinaryGaloisField::Order(u32 x) {
  int n = 0;
  while (x >>= 1) ++n;
  return n;
}

u32 BinaryGaloisField::Multiply(u32 a, u32 b) const {
  a &= 0xFFFF;
  u32 product = 0;
  for (u32 bit = 0; bit < 16; ++bit) {
    if (a >> bit & 1) product ^= b << bit;
  }
  const int top = Order(m_poly);
  while (product > 1 && Order(product) >= top) product ^= m_poly << (Order(product) - top);
  return product;
}
