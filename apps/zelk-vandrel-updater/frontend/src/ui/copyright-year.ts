/** The footer's year text: the first year alone in 2024, else the span up to the clock's year. */
export function copyrightYear(currentYear: number): string {
  return currentYear === 2024 ? "2024" : `2024 - ${currentYear}`;
}
