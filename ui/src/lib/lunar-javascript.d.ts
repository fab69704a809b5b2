// The part of lunar-javascript that the calendar labels use.
declare module "lunar-javascript" {
  export interface Lunar {
    getFestivals(): string[];
    getOtherFestivals(): string[];
    getJieQi(): string;
    getDayInChinese(): string;
    getMonthInChinese(): string;
  }
  export interface SolarDay {
    getFestivals(): string[];
    getLunar(): Lunar;
  }
  export const Solar: { fromYmd(year: number, month: number, day: number): SolarDay };
}
