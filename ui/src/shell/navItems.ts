import {
  BarChart3,
  BookOpen,
  Boxes,
  Brain,
  CalendarDays,
  Download,
  FileText,
  Flame,
  FolderTree,
  Globe,
  LayoutDashboard,
  LayoutTemplate,
  ListOrdered,
  Network,
  Plug,
  Search,
  Settings,
  ShoppingBag,
  Tags,
  Workflow,
} from 'lucide-react';
import type { LucideIcon } from 'lucide-react';
import { msg } from '../i18n/translate';

export interface NavItem {
  id: string;
  label: string;
  icon: LucideIcon;
}

export const navItems: NavItem[] = [
  { id: 'dashboard', label: msg('Dashboard'), icon: LayoutDashboard },
  { id: 'sites', label: msg('Sites'), icon: Globe },
  { id: 'categories', label: msg('Categories'), icon: FolderTree },
  { id: 'topics', label: msg('Topics'), icon: Tags },
  { id: 'clusters', label: msg('Clusters'), icon: Network },
  { id: 'templates', label: msg('Article templates'), icon: LayoutTemplate },
  { id: 'queue', label: msg('Content queue'), icon: ListOrdered },
  { id: 'agenda', label: msg('Content agenda'), icon: CalendarDays },
  { id: 'research', label: msg('Keyword research'), icon: Search },
  { id: 'products', label: msg('Product pages'), icon: ShoppingBag },
  { id: 'affiliate', label: msg('Affiliate import'), icon: Boxes },
  { id: 'analytics', label: msg('Analytics'), icon: BarChart3 },
  { id: 'roast', label: msg('Roast my website'), icon: Flame },
  { id: 'articles', label: msg('Articles'), icon: FileText },
  { id: 'pipeline', label: msg('Pipeline'), icon: Workflow },
  { id: 'learning', label: msg('Learned rules'), icon: Brain },
  { id: 'style', label: msg('Library'), icon: BookOpen },
  { id: 'integrations', label: msg('Integrations'), icon: Plug },
  { id: 'updates', label: msg('Updates'), icon: Download },
  { id: 'settings', label: msg('Settings'), icon: Settings },
];
